/*
 * Tests the microphone permission types. MicrophoneAuthorization converts to and from exact,
 * case-sensitive raw strings. MicrophonePermissionPrompt::outcome maps an authorization status,
 * optionally together with a prompt result, to a MicrophoneAccess value. That value decides
 * whether a banner appears, what it says and whether it offers a settings button.
 */
#include "core/capture/MicrophonePermissionPrompt.h"

#include <gtest/gtest.h>

TEST(MicrophoneAuthorization, RawValuesRoundTripExactly)
{
    QStringList raw;
    for (MicrophoneAuthorization status : MicrophoneAuthorization::allCases()) {
        raw << status.rawValue();
        // Each status must come back unchanged from its own raw value; the result of fromRawValue
        // is testable as a bool, which is false for an unknown string.
        EXPECT_EQ(MicrophoneAuthorization::fromRawValue(status.rawValue()), status);
    }
    EXPECT_EQ(raw, (QStringList{"notDetermined", "restricted", "denied", "authorized"}));
    // Matching is case-sensitive, so "Authorized" is rejected, and an empty string is rejected
    // too.
    EXPECT_FALSE(MicrophoneAuthorization::fromRawValue(QStringLiteral("Authorized")));
    EXPECT_FALSE(MicrophoneAuthorization::fromRawValue(QString()));
    EXPECT_TRUE(MicrophoneAuthorization(MicrophoneAuthorization::notDetermined).canPrompt());
    EXPECT_FALSE(MicrophoneAuthorization(MicrophoneAuthorization::denied).canPrompt());
    EXPECT_TRUE(MicrophoneAuthorization(MicrophoneAuthorization::authorized).isGranted());
    EXPECT_FALSE(MicrophoneAuthorization(MicrophoneAuthorization::restricted).isGranted());
}

TEST(MicrophonePermissionPrompt, Outcomes)
{
    using A = MicrophoneAuthorization;
    using M = MicrophoneAccess;
    EXPECT_EQ(MicrophonePermissionPrompt::outcome(A::authorized), M::granted);
    EXPECT_EQ(MicrophonePermissionPrompt::outcome(A::denied), M::refused);
    EXPECT_EQ(MicrophonePermissionPrompt::outcome(A::restricted), M::refused);
    // Without a prompt result an undetermined status maps to promptUnavailable, not to refused.
    EXPECT_EQ(MicrophonePermissionPrompt::outcome(A::notDetermined), M::promptUnavailable);

    EXPECT_EQ(MicrophonePermissionPrompt::outcome(false, A::notDetermined), M::promptUnavailable);
    EXPECT_EQ(MicrophonePermissionPrompt::outcome(false, A::denied), M::refused);
    // With a false prompt result the status alone decides the outcome; a true result turns an
    // undetermined status into granted.
    EXPECT_EQ(MicrophonePermissionPrompt::outcome(true, A::notDetermined), M::granted);
}

TEST(MicrophoneAccess, BannerOnlyWhenNotGranted)
{
    const MicrophoneAccess granted = MicrophoneAccess::granted;
    const MicrophoneAccess refused = MicrophoneAccess::refused;
    const MicrophoneAccess unavailable = MicrophoneAccess::promptUnavailable;
    EXPECT_FALSE(granted.needsBanner());
    EXPECT_TRUE(granted.bannerTitle().isEmpty());
    EXPECT_TRUE(granted.bannerDetail().isEmpty());

    EXPECT_TRUE(refused.needsBanner());
    // Only refused offers the settings button; promptUnavailable shows a banner without one.
    EXPECT_TRUE(refused.offersSettingsButton());
    EXPECT_EQ(refused.bannerTitle(), QStringLiteral("Microphone permission needed"));
    EXPECT_TRUE(refused.bannerDetail().endsWith(
        QStringLiteral("Choose “System audio” to record without the microphone.")));

    EXPECT_TRUE(unavailable.needsBanner());
    EXPECT_FALSE(unavailable.offersSettingsButton());
    EXPECT_EQ(unavailable.bannerTitle(), QStringLiteral("The microphone was not granted"));
}

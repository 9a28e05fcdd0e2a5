/*
 * Runs the text shown while speaking. startProvisional makes one ProvisionalTranscriber for the
 * session, but only when the services allow it, the setting is on and an engine is loaded. Its
 * callbacks publish the text with the dictionary applied, or clear it and show the slow-computer
 * message once. updateProvisional passes it the segmenter's audio. endProvisional clears the text,
 * takes the transcriber out of the model and waits until its reading has ended.
 */
#include "app/session/AppModel.h"

#include "core/session/ProvisionalTranscriber.h"
#include "core/session/TranscriptionQueue.h"

#include <QCoroFuture>
#include <QSettings>

void AppModel::setShowsTextWhileSpeaking(bool shows)
{
    // An unchanged value returns here, so it neither rewrites the setting nor starts or drops the
    // transcriber.
    if (shows == showsTextWhileSpeaking_) return;
    publish(showsTextWhileSpeaking_, shows, &AppModel::showsTextWhileSpeakingChanged);
    services_.settings->setValue(QStringLiteral("showsTextWhileSpeaking"), shows);
    if (!shows) {
        // Turning the setting off closes the transcriber and then drops it, so turning it back on
        // builds a fresh one through startProvisional.
        closeProvisional();
        provisional_.reset();
    } else if (isSessionActive_) {
        startProvisional();
    }
}

void AppModel::startProvisional()
{
    // A transcriber that already exists makes this a no-op, so repeated calls during one session
    // do not replace it.
    if (!services_.readsWhileSpeaking || !showsTextWhileSpeaking_ || !engine_ || provisional_)
        return;
    provisional_ = std::make_shared<ProvisionalTranscriber>(engine_, language_);
    // The callbacks hold only a guarded pointer, so reports that arrive after the model is gone do
    // nothing.
    QPointer<AppModel> self(this);
    provisional_->onText = [self](const QString& text) {
        if (!self) return;
        self->publish(self->provisionalText_, self->compiledDictionary_.apply(text),
                      &AppModel::provisionalTextChanged);
    };
    provisional_->onTooSlow = [self](double seconds) {
        if (!self) return;
        self->publish(self->provisionalText_, QString(), &AppModel::provisionalTextChanged);
        // Every slow report clears the text, but the flag shows the message only for the first
        // report.
        if (self->provisionalTooSlowTold_) return;
        self->provisionalTooSlowTold_ = true;
        self->flashMessage(QStringLiteral("Text while speaking is off: this computer needs %1 s "
                                          "for each update")
                               .arg(seconds, 0, 'f', 1));
    };
}

void AppModel::updateProvisional()
{
    if (!provisional_ || !segmenter_) return;
    // The second argument is true while the transcription queue still has segments waiting for
    // their final text.
    provisional_->update(*segmenter_, queue_ && queue_->pending() > 0);
}

void AppModel::closeProvisional()
{
    if (provisional_) provisional_->close();
    publish(provisionalText_, QString(), &AppModel::provisionalTextChanged);
}

QCoro::Task<> AppModel::endProvisional()
{
    closeProvisional();
    // Moving the transcriber out empties provisional_ at once, so startProvisional can build a new
    // one while this one is still being waited on.
    std::shared_ptr<ProvisionalTranscriber> provisional = std::move(provisional_);
    if (!provisional) co_return;
    // Its reading holds the engine; the owner must not go before it has ended.
    QFuture<void> idle = provisional->idle();
    co_await idle;
}

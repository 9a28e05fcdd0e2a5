/*
 * Records the default PulseAudio source through a connection, a record stream and a resampler,
 * which start() builds in that order and teardown() releases in reverse. Each fragment the stream
 * delivers is converted and handed to onSamples with its meter level. A break in either the
 * connection or the stream becomes a single onError call. askServer() opens a throwaway connection
 * and a probe stream to read the server's answer, which both authorizationStatus() and
 * requestAccess() turn into an authorization.
 */
#include "app/audio/MicrophoneCapture.h"

#include "app/audio/PulseConnection.h"
#include "app/audio/PulseIntrospection.h"
#include "app/audio/PulseRecordStream.h"
#include "app/audio/SoundServer.h"
#include "app/audio/StreamResampler.h"
#include "core/capture/MicrophonePermissionPrompt.h"
#include "core/session/AudioLevel.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

#include <pulse/error.h>

namespace {

// Fragment size requested from the server, in frames of the source's own format.
constexpr std::size_t fragmentFrames = 4096;
// Attempt count passed to waitUntilReady, both for the probe and for the real stream.
constexpr int readinessAttempts = 100;

QString describe(int error)
{
    return QString::fromUtf8(pa_strerror(error));
}

MicrophoneError startFailure(int error)
{
    // An access refusal becomes permissionDenied rather than a generic start failure.
    if (error == PA_ERR_ACCESS)
        return MicrophoneError::permissionDenied();
    return MicrophoneError::startFailed(describe(error));
}

// The authorisation the server gives; nothing when no server answers.
std::optional<MicrophoneAuthorization> askServer()
{
    PulseConnection connection("Orvane");
    const int connectError = connection.connect();
    // The order matters: an access refusal is checked first, then an unreachable server (nullopt),
    // and any other connect failure is left undetermined.
    if (connectError == PA_ERR_ACCESS)
        return MicrophoneAuthorization::denied;
    if (SoundServer::isUnreachableError(connectError))
        return std::nullopt;
    if (connectError != 0)
        return MicrophoneAuthorization::notDetermined;

    int error = 0;
    const auto source = PulseIntrospection::defaultSource(connection, error);
    // With no default source, or no probe stream, the server has refused nothing, so the answer is
    // authorized and start() reports the missing input itself.
    if (!source)
        return MicrophoneAuthorization::authorized;
    PulseRecordStream probe(connection, "Microphone access", source->rate, source->channels);
    if (!probe.created())
        return MicrophoneAuthorization::authorized;
    // Only PA_ERR_ACCESS counts as a refusal; any other connect or readiness error is still read
    // as authorized.
    if (const int refused = probe.connect(source->name, fragmentFrames))
        return refused == PA_ERR_ACCESS ? MicrophoneAuthorization::denied
                                        : MicrophoneAuthorization::authorized;
    switch (probe.waitUntilReady(readinessAttempts, error)) {
    case PulseRecordStream::Readiness::ready:
        return MicrophoneAuthorization::authorized;
    case PulseRecordStream::Readiness::failed:
        return error == PA_ERR_ACCESS ? MicrophoneAuthorization::denied
                                      : MicrophoneAuthorization::authorized;
    // A probe that never becomes ready falls through to notDetermined.
    case PulseRecordStream::Readiness::timedOut:
        break;
    }
    return MicrophoneAuthorization::notDetermined;
}

} // namespace

MicrophoneCapture::MicrophoneCapture() = default;

MicrophoneCapture::~MicrophoneCapture()
{
    stop();
}

void MicrophoneCapture::start()
{
    // A running capture restarts only after a reported loss; otherwise a second start does
    // nothing.
    if (running_) {
        if (!lossReported_)
            return;
        // The server ended the last run; begin anew, as after a stop.
        stop();
    }
    // Cleared before anything is built, so a loss during this run can be reported.
    lossReported_ = false;
    try {
        connection_ = std::make_unique<PulseConnection>("Orvane");
        connection_->setOnLost([this](int error) { reportLoss(error); });
        if (const int refused = connection_->connect()) {
            if (SoundServer::isUnreachableError(refused))
                throw MicrophoneError::serverUnreachable();
            throw startFailure(refused);
        }

        int error = 0;
        const auto source = PulseIntrospection::defaultSource(*connection_, error);
        // The test !(rate > 1.0) also rejects a NaN, zero or negative rate.
        if (!source || !(source->rate > 1.0))
            throw MicrophoneError::unavailable();
        converter_ = StreamResampler::create(source->rate, source->channels);
        if (!converter_)
            throw MicrophoneError::unavailable();

        stream_ = std::make_unique<PulseRecordStream>(*connection_, "Microphone", source->rate,
                                                      source->channels);
        if (!stream_->created())
            throw MicrophoneError::unavailable();
        stream_->setOnFrames(
            [this](const float* data, std::size_t frames) { process(data, frames); });
        // Both the connection and the stream send losses to reportLoss, which keeps them to one
        // onError.
        stream_->setOnLost([this](int error) { reportLoss(error); });
        if (const int refused = stream_->connect(source->name, fragmentFrames))
            throw startFailure(refused);
        switch (stream_->waitUntilReady(readinessAttempts, error)) {
        case PulseRecordStream::Readiness::ready:
            break;
        case PulseRecordStream::Readiness::failed:
            throw startFailure(error);
        case PulseRecordStream::Readiness::timedOut:
            // A stream that never becomes ready is reported as a PulseAudio timeout through
            // startFailure.
            throw startFailure(PA_ERR_TIMEOUT);
        }
    } catch (const MicrophoneError&) {
        // Only MicrophoneError is caught here; teardown releases whatever was built so far, and
        // running_ stays false.
        teardown();
        throw;
    }
    // Set only once the stream is ready, so process() and reportLoss() ignore callbacks that
    // arrive during start.
    running_ = true;
}

void MicrophoneCapture::stop()
{
    if (!running_)
        return;
    // Cleared before teardown, so callbacks still arriving see a stopped capture and drop their
    // data.
    running_ = false;
    teardown();
}

void MicrophoneCapture::teardown()
{
    // The stream goes first, so no fragment is being converted when the converter goes.
    stream_.reset();
    converter_.reset();
    connection_.reset();
}

void MicrophoneCapture::process(const float* interleaved, std::size_t frames)
{
    if (!running_ || !converter_)
        return;
    auto converted = converter_->process(interleaved, frames);
    // The converter may yield nothing for a fragment; empty blocks are never passed to onSamples.
    if (!converted || converted->empty())
        return;
    const float level = AudioLevel::meter(*converted);
    if (onSamples)
        onSamples(std::move(*converted), level);
}

void MicrophoneCapture::reportLoss(int error)
{
    // The exchange checks and marks in one step, so a connection loss and a stream loss together
    // give a single report.
    if (!running_ || lossReported_.exchange(true))
        return;
    if (!onError)
        return;
    if (SoundServer::isUnreachableError(error))
        onError(MicrophoneError::serverUnreachable());
    else
        onError(MicrophoneError::streamLost(describe(error)));
}

MicrophoneAuthorization MicrophoneCapture::authorizationStatus()
{
    // An unreachable server reads as notDetermined here, while requestAccess reports it as an
    // error.
    return askServer().value_or(MicrophoneAuthorization::notDetermined);
}

QFuture<MicrophoneAccess> MicrophoneCapture::requestAccess()
{
    // There is no prompt to show: a status the server left undetermined is a request that got
    // no answer.
    return QtConcurrent::run([](QPromise<MicrophoneAccess>& promise) {
        const std::optional<MicrophoneAuthorization> status = askServer();
        if (!status) {
            // An unreachable server becomes an exception on the future instead of a result.
            promise.setException(std::make_exception_ptr(MicrophoneError::serverUnreachable()));
            return;
        }
        promise.addResult(MicrophonePermissionPrompt::outcome(*status));
    });
}

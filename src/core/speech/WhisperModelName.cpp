/*
 * Names a Whisper checkpoint by matching its width and its encoder and decoder layer counts
 * against a table of known sizes. Any other shape falls back to a description that gives the raw
 * numbers.
 */
#include "core/speech/WhisperModelName.h"

namespace WhisperModelName {

QString of(const WhisperConfig& config)
{
    struct Size {
        int width, encoderLayers, decoderLayers;
        const char* name;
    };
    // large-v3 and its turbo hear 128 mel bins; the earlier large models 80.
    const bool v3 = config.melBins == 128;
    // Turbo has the same width and 32 encoder layers as large and differs only in its 4 decoder
    // layers, so all three numbers must match. For example, 1280 wide with 32 and 4 layers and 128
    // mel bins reads "Whisper large-v3 Turbo".
    const Size sizes[] = {
        {384, 4, 4, "Whisper tiny"},
        {512, 6, 6, "Whisper base"},
        {768, 12, 12, "Whisper small"},
        {1024, 24, 24, "Whisper medium"},
        {1280, 32, 32, v3 ? "Whisper large-v3" : "Whisper large"},
        {1280, 32, 4, v3 ? "Whisper large-v3 Turbo" : "Whisper large Turbo"},
    };
    for (const Size& size : sizes)
        if (size.width == config.modelSize && size.encoderLayers == config.encoderLayers
            && size.decoderLayers == config.decoderLayers)
            return QString::fromLatin1(size.name);
    return QStringLiteral("Whisper model (width %1, %2 + %3 layers)")
        .arg(config.modelSize)
        .arg(config.encoderLayers)
        .arg(config.decoderLayers);
}

} // namespace WhisperModelName

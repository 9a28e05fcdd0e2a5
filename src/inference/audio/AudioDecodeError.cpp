/*
 * Turns an FFmpeg error code into FFmpeg's own text, using a fixed-size buffer.
 */
#include "inference/audio/AudioDecodeError.h"

extern "C" {
#include <libavutil/error.h>
}

std::string AudioDecodeError::describe(int ffmpegCode)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ffmpegCode, text, sizeof text);
    return text;
}

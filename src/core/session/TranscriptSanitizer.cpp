#include "core/session/TranscriptSanitizer.h"

#include <QRegularExpression>
#include <QSet>

namespace TranscriptSanitizer {

namespace {

// What Whisper tends to produce for silence, music or noise, compared against the whole
// lower-cased text. The subtitle credits come from community subtitles in its training data.
const QSet<QString>& hallucinations()
{
    static const QSet<QString> set{
        QStringLiteral("[blank_audio]"),
        QStringLiteral("[music]"),
        QStringLiteral("(music)"),
        QStringLiteral("[applause]"),
        QStringLiteral("(applause)"),
        QStringLiteral("[silence]"),
        QStringLiteral("(silence)"),
        QStringLiteral("thank you for watching."),
        QStringLiteral("thanks for watching!"),
        QStringLiteral("subscribe to my channel"),
        QStringLiteral("please subscribe."),
        QStringLiteral("subtitles by the amara.org community"),
        QStringLiteral("amara.org"),
        QStringLiteral("s\u0103 v\u0103 mul\u021Bumim pentru vizionare!"),
        QStringLiteral("va multumim pentru vizionare!"),
        QStringLiteral("mul\u021Bumim pentru vizionare!"),
        QStringLiteral("multumim pentru vizionare!"),
        QStringLiteral("abona\u021Bi-v\u0103 la canal!"),
        QStringLiteral("abonati-va la canal!"),
    };
    return set;
}

QRegularExpression pattern(const char* expression)
{
    return QRegularExpression(QString::fromUtf8(expression),
                              QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

QString clean(const QString& text)
{
    // One compiled copy per thread: engines clean text on their own workers.
    thread_local const QRegularExpression leadingTag = pattern(R"(^\s*[\[\(][^\]\)]{0,40}[\]\)]\s*)");
    thread_local const QRegularExpression whiteSpaceRun = pattern(R"(\s{2,})");
    thread_local const QRegularExpression repeatedMark = pattern(R"(([.!?])\1{2,})");

    QString result = text.trimmed();
    if (result.isEmpty()) return result;
    result.remove(leadingTag);
    if (hallucinations().contains(result.toLower())) return QString();
    if (result.isEmpty()) return result;
    result.replace(whiteSpaceRun, QStringLiteral(" "));
    result.replace(repeatedMark, QStringLiteral("\\1"));
    return result.trimmed();
}

} // namespace TranscriptSanitizer

/*
 * Translates text between two languages with the Marian models in a folder. runTranslate parses
 * the options, resolves both languages and then blocks in QCoro::waitFor on the coroutine
 * translateAll. That coroutine awaits one translation at a time and prints each result on its own
 * line. Any exception it catches ends it with status 1, and a missing model also prints the
 * install commands for the directions needed.
 */
#include "core/support/DescribedError.h"
#include "core/translation/MarianTranslator.h"
#include "core/translation/TranslationError.h"

#include <QCoroTask>
#include <QTextStream>

#include <optional>

namespace {

const char* const translateUsage =
    "usage: orvane-cli translate [--models DIR] --from CODE --to CODE [TEXT...]\n";

// An ISO code ("ja") or a raw value ("japanese").
std::optional<TranslationLanguage> parseLanguage(const QString& code)
{
    for (TranslationLanguage language : TranslationLanguage::allCases()) {
        // Both comparisons are exact and case-sensitive, so a code matches only if it is spelled
        // as the language defines it.
        if (code == language.isoCode() || code == language.rawValue()) return language;
    }
    return std::nullopt;
}

// Each text, or each line of standard input when there are none, on its own output line.
// Stops at the first failure with its description.
QCoro::Task<int> translateAll(MarianTranslator& translator, QStringList texts,
                              TranslationLanguage source, TranslationLanguage target)
{
    QTextStream out(stdout);
    QTextStream in(stdin);
    const bool fromInput = texts.isEmpty();
    try {
        // The condition depends on fromInput: with texts given it counts through them, otherwise
        // it reads until standard input ends and i plays no part.
        for (qsizetype i = 0; fromInput ? !in.atEnd() : i < texts.size(); ++i) {
            const QString text = fromInput ? in.readLine() : texts[i];
            // Each translation is awaited before the next text is read, so output lines keep the
            // order of the input.
            QCoro::Task<QString> translation = translator.translate(text, source, target);
            out << co_await translation << '\n';
            out.flush();
        }
    } catch (const TranslationError& error) {
        QTextStream err(stderr);
        err << error.description() << '\n';
        if (error.kind() == TranslationError::Case::modelNotInstalled) {
            // Other pairs go through English, one direction each way.
            const QString english = QStringLiteral("en");
            QStringList directions;
            // Example: ja to es needs ja-en and en-es and says "them"; en to es needs only en-es
            // and says "it".
            if (source.isoCode() == english || target.isoCode() == english)
                directions << source.isoCode() + '-' + target.isoCode();
            else
                directions << source.isoCode() + '-' + english << english + '-' + target.isoCode();
            err << "Install " << (directions.size() == 1 ? "it" : "them") << " with: orvane-cli models install "
                << directions.join(QStringLiteral(" and orvane-cli models install ")) << '\n';
        }
        co_return 1;
    } catch (const DescribedError& error) {
        QTextStream(stderr) << error.description() << '\n';
        co_return 1;
    } catch (const std::exception& error) {
        // Anything else must still end the command: an escaping exception would leave the
        // waiting event loop running forever.
        QTextStream(stderr) << error.what() << '\n';
        co_return 1;
    }
    co_return 0;
}

} // namespace

int runTranslate(const QStringList& arguments)
{
    QTextStream err(stderr);
    QString models = MarianTranslator::defaultModelDirectory();
    QString from;
    QString to;
    QStringList texts;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if ((argument == QLatin1String("--models") || argument == QLatin1String("--from")
             || argument == QLatin1String("--to"))
            && i + 1 < arguments.size()) {
            // A reference picks which of the three strings receives the value, so one assignment
            // serves all three options.
            QString& value = argument == QLatin1String("--models") ? models
                : argument == QLatin1String("--from")             ? from
                                                                   : to;
            value = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--"))) {
            err << "orvane-cli translate: unknown option " << argument << '\n' << translateUsage;
            return 2;
        } else {
            texts << argument;
        }
    }
    if (from.isEmpty() || to.isEmpty()) {
        err << translateUsage;
        return 2;
    }
    const std::optional<TranslationLanguage> source = parseLanguage(from);
    const std::optional<TranslationLanguage> target = parseLanguage(to);
    if (!source || !target) {
        // When both codes are unknown, source is empty, so only the from code is named.
        err << "orvane-cli translate: unknown language " << (source ? to : from) << '\n';
        return 2;
    }
    MarianTranslator translator(models, 128);
    return QCoro::waitFor(translateAll(translator, texts, *source, *target));
}

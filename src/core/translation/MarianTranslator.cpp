/*
 * Runs translations through local models, with all work submitted to the translator's own
 * executor. translate hands the work to translateNow, which picks one or two directions, runs each
 * as a stage over the previous stage's output, and normalizes spacing for Japanese and Chinese
 * targets. A stage splits text into sentences, breaks any sentence too long for its model into
 * fitting pieces, translates each unit with greedy decoding and joins the results with spaces.
 * model() loads models into models_ on first use and unload clears them; models_ is only touched
 * from executor tasks.
 */
#include "core/translation/MarianTranslator.h"

#include "core/session/ChineseText.h"
#include "core/session/JapaneseText.h"
#include "core/support/AppPaths.h"
#include "core/translation/LongSentenceSplitter.h"
#include "core/translation/SentenceSplitter.h"
#include "core/translation/TranslationError.h"
#include "inference/marian/MarianGreedySearch.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// The tokenizer and configuration files every direction folder needs; the weights are checked
// separately, in either of two formats.
const char* const requiredFiles[] = {"marian-config.json", "vocab.json", "source.spm",
                                     "config.json"};

bool debugging()
{
    return qEnvironmentVariableIsSet("MARIAN_DEBUG");
}

// Formats ids for debug output, for example [12, 7, 0].
QString idList(const std::vector<int>& ids)
{
    QStringList parts;
    for (int id : ids) parts << QString::number(id);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

QString MarianTranslator::defaultModelDirectory()
{
    return AppPaths::marianDirectory();
}

MarianTranslator::MarianTranslator(QString directory, int maxNewTokens)
    : directory_(std::move(directory))
    , maxNewTokens_(maxNewTokens)
{
}

MarianTranslator::~MarianTranslator() = default;

bool MarianTranslator::isInstalled(MarianDirection direction, const QString& root)
{
    // The direction's folder is root joined with its raw value, for example root/en-ja.
    const QDir folder(QDir(root).filePath(direction.rawValue()));
    for (const char* name : requiredFiles) {
        if (!QFileInfo(folder.filePath(QLatin1String(name))).isFile()) return false;
    }
    // Upstream repositories without safetensors weights carry a torch checkpoint.
    return QFileInfo(folder.filePath(QStringLiteral("model.safetensors"))).isFile()
           || QFileInfo(folder.filePath(QStringLiteral("pytorch_model.bin"))).isFile();
}

// True when any single direction is installed; load uses this, so one model is enough for it to
// succeed.
bool MarianTranslator::isInstalled(const QString& root)
{
    for (MarianDirection direction : MarianDirection::allCases()) {
        if (isInstalled(direction, root)) return true;
    }
    return false;
}

// The futures are named before they are awaited: GCC 12 mishandles temporaries (such as a
// capturing lambda) inside a co_await expression.

QCoro::Task<> MarianTranslator::load()
{
    QFuture<void> done = executor_.submit([this] {
        // Only the files are checked here; no model is read until a translation needs it.
        if (!isInstalled(directory_)) throw TranslationError::modelNotInstalled();
    });
    co_await done;
}

QCoro::Task<> MarianTranslator::unload()
{
    // Clearing as an executor task means a translation queued earlier finishes with its model
    // before the cache empties.
    QFuture<void> done = executor_.submit([this] { models_.clear(); });
    co_await done;
}

QCoro::Task<QString> MarianTranslator::translate(QString text, TranslationLanguage source,
                                                 TranslationLanguage target)
{
    // text is captured by value, so the task owns its string while the calling coroutine waits.
    QFuture<QString> result = executor_.submit(
        [this, text, source, target] { return translateNow(text, source, target); });
    co_return co_await result;
}

QString MarianTranslator::translateNow(const QString& text, TranslationLanguage source,
                                       TranslationLanguage target)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QString();
    // The same language returns the trimmed text without loading any model.
    if (source == target) return trimmed;
    const QList<MarianDirection> stages = MarianDirection::requiredDirections(source, target);
    if (stages.isEmpty())
        throw TranslationError::inferenceFailed(
            QStringLiteral("No translation path is available for this language pair."));
    QString result = trimmed;
    // Each stage reads the previous stage's output: Japanese to French runs jaToEn, then enToFr on
    // the English result.
    for (MarianDirection direction : stages) result = translateStage(result, direction);
    // Spacing is normalized once, after the final stage, and only for these two targets.
    if (target == TranslationLanguage::japanese) return JapaneseText::normalizeSpacing(result);
    if (target == TranslationLanguage::chineseSimplified) return ChineseText::normalizeSpacing(result);
    return result;
}

QString MarianTranslator::translateStage(const QString& text, MarianDirection direction)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QString();
    QStringList sentences = SentenceSplitter::split(trimmed);
    // With one sentence or none, the whole trimmed text becomes the only sentence, so there is
    // always at least one.
    if (sentences.size() < 2) sentences = QStringList{trimmed};
    QStringList units;
    for (const QString& sentence : sentences) units << unitsOf(sentence, direction);
    // A single unit is translated as the whole trimmed text; with several, each is translated
    // alone, empty results are dropped and the rest are joined with single spaces.
    if (units.size() < 2) return translateSingle(trimmed, direction);
    QStringList translated;
    for (const QString& unit : units) {
        const QString translation = translateSingle(unit, direction);
        if (!translation.isEmpty()) translated << translation;
    }
    return translated.join(QLatin1Char(' '));
}

QStringList MarianTranslator::unitsOf(const QString& sentence, MarianDirection direction)
{
    const MarianTokenizer& tokenizer = model(direction).tokenizer;
    // The same floor of 2 as encodeSource, so a sentence accepted here is never cut there.
    const int limit = std::max(tokenizer.config().maxLength, 2);
    if (tokenizer.sourceLength(sentence) <= limit) return {sentence};
    // The prefix and end tokens come with every piece. A translation may run longer than its
    // source: half the output budget leaves it room.
    const int specials = tokenizer.sourceLength(QString());
    // Example: maxLength 512, two fixed ids and maxNewTokens 256 give a budget of min(510, 128) =
    // 128; the floor of 1 keeps it positive for tiny settings.
    const int budget = std::max(1, std::min(limit - specials, maxNewTokens_ / 2));
    // The measure subtracts the fixed ids, so each piece is judged by its own tokens against the
    // budget.
    return LongSentenceSplitter::split(sentence, budget, [&](const QString& piece) {
        return tokenizer.sourceLength(piece) - specials;
    });
}

QString MarianTranslator::translateSingle(const QString& text, MarianDirection direction)
{
    MarianModel& loaded = model(direction);
    const MarianConfig& config = loaded.config();
    const bool debug = debugging();
    // encodeSource still cuts at maxLength if a split piece remains too long.
    const std::vector<int> sourceIds = loaded.tokenizer.encodeSource(text);
    if (debug) QTextStream(stdout) << "Marian sourceIDs: " << idList(sourceIds) << '\n';

    MarianGreedySearch::Options options;
    options.decoderStartTokenId = config.decoderStartTokenId;
    options.eosTokenId = config.eosTokenId;
    options.padTokenId = config.padTokenId;
    options.forcedFirstTokenId = config.forcedFirstTokenId;
    options.maxNewTokens = maxNewTokens_;
    options.maxLength = config.maxLength;
    // onStep stays empty unless MARIAN_DEBUG is set, and then prints each generated token with its
    // piece.
    std::function<void(int, int)> onStep;
    if (debug) {
        onStep = [&loaded](int step, int token) {
            QTextStream(stdout) << "Marian step " << step << ": " << token << ' '
                                << loaded.tokenizer.decodeTarget({token}) << '\n';
        };
    }
    // Any standard exception raised while generating or decoding is reported as inferenceFailed
    // with its message.
    try {
        return loaded.tokenizer.decodeTarget(
            MarianGreedySearch::generate(*loaded.network, sourceIds, options, onStep));
    } catch (const std::exception& error) {
        throw TranslationError::inferenceFailed(QString::fromStdString(error.what()));
    }
}

MarianModel& MarianTranslator::model(MarianDirection direction)
{
    // A cached model is returned without checking the disk, so files removed after loading do not
    // matter until unload.
    if (const auto cached = models_.find(direction); cached != models_.end())
        return *cached->second;
    // isInstalled also covers source.spm, so any missing file reports modelNotInstalled here
    // rather than tokenizerMissing from the load.
    if (!isInstalled(direction, directory_)) throw TranslationError::modelNotInstalled();
    auto loaded = MarianModel::load(QDir(directory_).filePath(direction.rawValue()));
    // The model lives behind a unique_ptr owned by models_, so the returned reference stays valid
    // until unload clears the map.
    return *models_.emplace(direction, std::move(loaded)).first->second;
}

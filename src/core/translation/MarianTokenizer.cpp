/*
 * Reads a model folder's source.spm, marian-config.json and vocab.json, and converts text to model
 * ids and back. sentencepiece cuts source text into pieces, each piece is looked up by its text in
 * vocab.json, and the configured prefix and end ids are added around them. Generated ids go back
 * to pieces through the reverse map. The two hash maps and idEnd_ are filled once in the
 * constructor and only read afterwards.
 */
#include "core/translation/MarianTokenizer.h"

#include "core/translation/ModelFile.h"
#include "core/translation/TranslationError.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <sentencepiece_processor.h>

#include <algorithm>
#include <cmath>

namespace {

// The processor is wrapped with an id offset of one: diagnostics report ids one higher than
// sentencepiece's own, while pieces are looked up by its own id.
constexpr int idOffset = 1;

// sentencepiece marks the start of each word with U+2581; decodeTarget turns each mark back into a
// space.
const QString wordMark = QStringLiteral("\u2581");

// Read on every call, so setting MARIAN_DEBUG affects an already loaded tokenizer.
bool debugging()
{
    return qEnvironmentVariableIsSet("MARIAN_DEBUG");
}

} // namespace

MarianTokenizer::MarianTokenizer(const QString& directory)
    : sourceSpm_(std::make_unique<sentencepiece::SentencePieceProcessor>())
{
    const QDir folder(directory);
    const QString spm = folder.filePath(QStringLiteral("source.spm"));
    if (!QFileInfo::exists(spm)) throw TranslationError::tokenizerMissing();

    config_ = MarianConfig::load(folder.filePath(QStringLiteral("marian-config.json")));

    const QJsonObject vocab = ModelFile::readJsonObject(folder.filePath(QStringLiteral("vocab.json")));
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        // A non-number yields NaN, which fails the floor test; a fractional id such as 3.5 is
        // refused, and the upper bound keeps the int cast in range.
        const double id = it.value().toDouble(std::nan(""));
        if (!it.value().isDouble() || id != std::floor(id) || id < 0 || id > 2e9)
            throw TranslationError::modelLoadFailed(
                QStringLiteral("vocab.json: the id of \"%1\" is not a non-negative integer")
                    .arg(it.key()));
        // QHash::insert replaces, so if two pieces share an id, idToPiece_ keeps the one iterated
        // last.
        pieceToID_.insert(it.key(), int(id));
        idToPiece_.insert(int(id), it.key());
        // idEnd_ is one past the highest id, not a count: ids 0, 1 and 7 give 8, and checkTokens
        // reports the gaps.
        idEnd_ = std::max(idEnd_, int(id) + 1);
    }

    const auto status = sourceSpm_->Load(QFile::encodeName(spm).toStdString());
    if (!status.ok())
        throw TranslationError::modelLoadFailed(QStringLiteral("source.spm: ")
                                                + QString::fromStdString(status.ToString()));
}

MarianTokenizer::~MarianTokenizer() = default;
MarianTokenizer::MarianTokenizer(MarianTokenizer&&) noexcept = default;
MarianTokenizer& MarianTokenizer::operator=(MarianTokenizer&&) noexcept = default;

std::vector<int> MarianTokenizer::encodeSource(const QString& text) const
{
    std::vector<int> ids = sourceIds(text, debugging());
    // A limit below 2 is raised to 2 so the cut always leaves one id before eos. Example:
    // maxLength 512 and 600 ids keep the first 511, then eos, making 512.
    const std::size_t limit = std::size_t(std::max(config_.maxLength, 2));
    if (ids.size() > limit) {
        ids.resize(limit - 1);
        ids.push_back(config_.eosTokenId);
    }
    return ids;
}

int MarianTokenizer::sourceLength(const QString& text) const
{
    // The same encoding without debug output and without the cut, so callers can tell whether text
    // exceeds maxLength.
    return int(sourceIds(text, false).size());
}

std::vector<int> MarianTokenizer::sourceIds(const QString& text, bool debug) const
{
    std::vector<int> pieceIds;
    const auto status = sourceSpm_->Encode(text.toStdString(), &pieceIds);
    if (!status.ok())
        throw TranslationError::inferenceFailed(QString::fromStdString(status.ToString()));

    std::vector<int> ids;
    // The prefix and eos come with every text, so sourceLength of empty text counts these fixed
    // ids, which is how unitsOf measures the overhead.
    if (config_.sourcePrefixTokenId) ids.push_back(*config_.sourcePrefixTokenId);
    for (int pieceId : pieceIds) {
        // Ids outside the processor's range and pieces absent from vocab.json are dropped rather
        // than mapped to an unknown id, so the result can be shorter than the piece list.
        const bool known = pieceId >= 0 && pieceId < sourceSpm_->GetPieceSize();
        const QString piece = known ? QString::fromStdString(sourceSpm_->IdToPiece(pieceId))
                                    : QString();
        const auto vocabId = known ? pieceToID_.constFind(piece) : pieceToID_.constEnd();
        if (debug) {
            QTextStream out(stdout);
            out << "Marian token: " << pieceId + idOffset;
            if (known) out << ' ' << piece;
            if (vocabId != pieceToID_.constEnd()) out << ' ' << *vocabId;
            out << '\n';
        }
        if (vocabId != pieceToID_.constEnd()) ids.push_back(*vocabId);
    }
    ids.push_back(config_.eosTokenId);
    return ids;
}

QString MarianTokenizer::decodeTarget(const std::vector<int>& ids) const
{
    // Special pieces are matched by text, so they are left out whatever ids vocab.json gives them.
    static const QStringList special{QStringLiteral("<s>"), QStringLiteral("</s>"),
                                     QStringLiteral("<pad>"), QStringLiteral("<unk>")};
    QString text;
    for (int id : ids) {
        const auto piece = idToPiece_.constFind(id);
        if (piece == idToPiece_.constEnd() || special.contains(*piece)) continue;
        text += *piece;
    }
    // Marks are replaced after joining, so each word start becomes a space and trimmed removes the
    // one before the first word: "▁Hello" "▁world" becomes "Hello world".
    text.replace(wordMark, QStringLiteral(" "));
    return text.trimmed();
}

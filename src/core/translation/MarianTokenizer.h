#pragma once

#include "core/translation/MarianConfig.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace sentencepiece {
class SentencePieceProcessor;
}

// Turns source text into a model's input ids (sentencepiece pieces mapped through
// "vocab.json") and generated ids back into text.
class MarianTokenizer {
public:
    // Reads "source.spm", "marian-config.json" and "vocab.json" of a model folder. Throws
    // TranslationError: tokenizerMissing without "source.spm" (checked first), modelLoadFailed
    // naming the file for unreadable or malformed files.
    explicit MarianTokenizer(const QString& directory);
    ~MarianTokenizer();
    MarianTokenizer(MarianTokenizer&&) noexcept;
    MarianTokenizer& operator=(MarianTokenizer&&) noexcept;

    const MarianConfig& config() const { return config_; }

    // [prefix] pieces... eos, cut to maxLength (at least 2) keeping the final eos. Pieces the
    // vocabulary lacks are dropped.
    std::vector<int> encodeSource(const QString& text) const;
    // How many ids encodeSource gives before the length cut.
    int sourceLength(const QString& text) const;
    // The pieces of the ids, special pieces and unknown ids left out, word marks as blanks.
    QString decodeTarget(const std::vector<int>& ids) const;

    // Whether "vocab.json" holds a piece for the id; one past its highest id.
    bool hasPiece(int id) const { return idToPiece_.contains(id); }
    int idEnd() const { return idEnd_; }

private:
    // [prefix] pieces... eos, uncut.
    std::vector<int> sourceIds(const QString& text, bool debug) const;

    std::unique_ptr<sentencepiece::SentencePieceProcessor> sourceSpm_;
    QHash<QString, int> pieceToID_;
    QHash<int, QString> idToPiece_;
    int idEnd_ = 0;
    MarianConfig config_;
};

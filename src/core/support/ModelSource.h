#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// One file of a model repository, with its SHA-256 where the catalog knows it.
struct ModelSourceFile {
    QString path;
    // Lower-case hex; empty where only the host can declare it.
    QString sha256;

    bool operator==(const ModelSourceFile&) const = default;
};

// Where a model's files live on the model host: a repository at a pinned commit, or, where only
// a pull-request ref and the first characters of its commit are known, that ref and prefix.
struct ModelSource {
    QString repo;
    // A full 40-hex commit id, or empty.
    QString revision;
    // "refs/pr/<n>", used in the address when no full commit is known.
    QString ref;
    QString commitPrefix;
    QList<ModelSourceFile> files;

    // The revision part of <host>/<repo>/resolve/<revision>/<file>, percent-encoded.
    QString urlRevision() const;
    // Whether a commit the host reports (X-Repo-Commit) is the pinned one.
    bool accepts(const QString& commit) const;
    // The pinned commit, or the prefix the reported one must start with.
    QString expectedCommit() const { return revision.isEmpty() ? commitPrefix : revision; }

    // Reads "repo", "revision" or "ref" + "commitPrefix", and "files" ([{"path", "sha256"}]).
    // Branch names, empty revisions and paths that leave the folder are refused: throws
    // std::runtime_error naming the problem.
    static ModelSource fromJson(const QJsonObject& object);

    bool operator==(const ModelSource&) const = default;
};

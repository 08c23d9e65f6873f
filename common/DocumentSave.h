#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ExtQVariant;
class QByteArray;
class QIODevice;
class QSaveFile;

// Writes the document (format as ExtQVariant::save takes it) to a new file
// beside path and renames it over path only when every write, the flush and
// the close succeeded. On failure the file at path is left as it was, the new
// file is gone and error (when given) holds the system's reason.
bool saveDocumentReplacing(const ExtQVariant& document, const QString& path, int format, QString* error);
// The same for bytes already in their written form.
bool saveBytesReplacing(const QByteArray& bytes, const QString& path, QString* error);

// The format ExtQVariant::BySuffix stands for at path (BySuffix when none).
int documentFormatFor(const QString& path);

// Several documents saved all or nothing: each is written whole beside its
// target first, and the targets are replaced only once every one was.
// Destroying the set before commit() leaves every target as it was.
class DocumentSaveSet
{
public:
    DocumentSaveSet();
    ~DocumentSaveSet();
    DocumentSaveSet(const DocumentSaveSet&) = delete;
    DocumentSaveSet& operator=(const DocumentSaveSet&) = delete;

    // False with the reason when the document could not be written whole.
    bool add(const ExtQVariant& document, const QString& path, int format, QString* error);
    // The same for a document its writer puts out piece by piece.
    bool add(const std::function<bool(QIODevice*)>& write, const QString& path, QString* error);
    // Replaces the targets, in the order added.
    bool commit(QString* error);

private:
    std::vector<std::unique_ptr<QSaveFile>> m_files;
};

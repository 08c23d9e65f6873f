#pragma once

class ExtQVariant;
class QString;

// Writes the document (format as ExtQVariant::save takes it) to a new file
// beside path and renames it over path only when every write, the flush and
// the close succeeded. On failure the file at path is left as it was, the new
// file is gone and error (when given) holds the system's reason.
bool saveDocumentReplacing(const ExtQVariant& document, const QString& path, int format, QString* error);

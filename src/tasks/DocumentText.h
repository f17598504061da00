#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// The plain text of office documents, for a task's read_file. Each reader blocks and may run on
// any thread; each returns nothing when the file is not a document of its kind. Archive entries
// are read whole, each up to entryLimit unpacked.
namespace DocumentText {

inline constexpr qint64 entryLimit = qint64(64) << 20;

// docx: the paragraphs of word/document.xml; odt: those of content.xml.
std::optional<QString> wordProcessingText(const QString& path);
std::optional<QString> openDocumentText(const QString& path);
// Every slide's text runs as "## Slayt N" and the runs a line each, slides in numeric order,
// joined by blank lines. Empty when the archive has no slides.
std::optional<QString> presentationText(const QString& path);
// The text of an RTF document: \'hh in the document's \ansicpg code page, \uN with the \ucN
// characters after it skipped, destinations left out.
std::optional<QString> rtfText(const QByteArray& rtf);
// A Word 97 file through antiword, stopped after 30 s.
std::optional<QString> msWordText(const QString& path);

} // namespace DocumentText

} // namespace vorlex

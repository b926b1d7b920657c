// The scanner board's output names: the typed name split into base name and page number, and
// the file name of each written page (page numbers in brackets, or a zero-padded counter).
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

namespace orbipix {

// A trailing "[n]" (blanks allowed inside) of a name longer than 3 characters: true with n - 1
// in bracket and the trimmed text before "[" in base; false (both untouched) when there is none.
bool SplitBracketNumber(QString& base, int32_t& bracket);

// The base name of a typed name: its file-name part, left-trimmed, without an extension that
// isSupported accepts (given upper-case with its dot, e.g. ".JPG") or ".PDF".
QString OutputBaseName(const QString& typed,
                       const std::function<bool(const QString& upperExt)>& isSupported);

struct TOutputNaming {
    QString Folder; // with a trailing "/"
    QString Base;
    QString Ext;          // with its dot, e.g. ".jpg"
    int32_t Bracket = -1; // from SplitBracketNumber, -1 when none
    bool AddCounter = false;
    int32_t Counter = 1, Increment = 1, Digits = 3;
    bool Skip = true;
};

// The name of page index of count pages; with the counter, the counter moves on (past existing
// files when Skip is set; at most a million steps, after which the last name is taken).
QString NextOutputName(TOutputNaming& naming, int32_t index, int32_t count);

} // namespace orbipix

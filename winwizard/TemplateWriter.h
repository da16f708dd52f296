#pragma once
// Dialog template 102 in memory, as DialogBoxIndirectParamW takes it
// (DLGTEMPLATEEX), written from the shared description
// (dialog/DialogTemplate.h): no resource script holds a second copy.

#include <windows.h>

#include <string>
#include <vector>

namespace solvane::winwizard {

class TemplateWriter {
public:
    // Writes the whole template.
    TemplateWriter();

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    void Word(WORD w) { bytes_.push_back(w); }
    void Dword(DWORD d)
    {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(const std::wstring& s);
    void AlignDword()
    {
        if (bytes_.size() % 2 != 0)
            Word(0);
    }

    std::vector<WORD> bytes_;  // WORDs, so the start is DWORD-aligned
};

}  // namespace solvane::winwizard

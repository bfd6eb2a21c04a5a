// Dialogs from the extended templates of the shared resource library, shown
// in the layer's UI font: the template is copied with its typeface, point
// size and character set replaced, then created with the indirect calls.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// Copies an extended dialog template (signature 0xFFFF) with the given font;
// weight and italic flag stay as stored, and the item templates keep their
// 4-byte alignment.  False for any other form or a template that does not
// fit its size.
bool RewriteDialogTemplate(const void* data, size_t size, const WCHAR* face, WORD pointSize, BYTE charset,
                           std::vector<BYTE>& out);

// Template `id` of `library` (the resource library when null), rewritten with
// the UI font at 9 points in the character set of the layer code page.
bool LoadDialogTemplate(HMODULE library, UINT id, std::vector<BYTE>& out);

// Modal dialog from template `id`; -1 when there is no usable template.
INT_PTR DialogBoxFromTemplate(HMODULE library, UINT id, HWND owner, DLGPROC proc, LPARAM param);
// Modeless dialog from template `id`; null when there is no usable template.
HWND CreateDialogFromTemplate(HMODULE library, UINT id, HWND owner, DLGPROC proc, LPARAM param);

// Builds an extended dialog template in memory, for dialogs that have no
// template in a resource library.  Controls are given by class name or by
// the predefined class ordinals (0x80 button, 0x81 edit, 0x82 static ...).
class DialogTemplateBuilder {
public:
    DialogTemplateBuilder(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, const WCHAR* caption);

    void AddControl(const WCHAR* className, DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                    DWORD id, const WCHAR* text);
    void AddControl(WORD classOrdinal, DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                    const WCHAR* text);

    // The template with the given font.
    std::vector<BYTE> Build(const WCHAR* face, WORD pointSize, BYTE charset) const;

private:
    void AddItem(const WCHAR* className, WORD classOrdinal, DWORD style, DWORD exStyle, short x, short y, short cx,
                 short cy, DWORD id, const WCHAR* text);

    std::vector<BYTE> head_;
    std::vector<BYTE> items_;
    WORD count_ = 0;
};

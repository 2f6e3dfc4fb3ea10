// The options of the installer window: a self-drawn check box or radio button with an SVG symbol
// in an accent colour, usable with the mouse and the keyboard, and the group that keeps one radio
// button of several selected.
#pragma once

#include <wx/bmpbndl.h>
#include <wx/colour.h>
#include <wx/window.h>

#include <cstdint>
#include <string>
#include <vector>

class cCheckboxGroup;
struct wxFontMetrics;

class cCheckbox : public wxWindow
{
public:
    enum eType : uint32_t
    {
        Check = 0, // every click toggles
        Radio = 1, // a click only checks
    };

    // Sizes itself once from the font it inherits now; later font changes do not resize it.
    cCheckbox(wxWindow* Parent, const std::string& Label, const wxColour& CheckedColour, eType Type,
              cCheckboxGroup* Group);

    // Sends no event and leaves the group alone.
    void SetValue(bool Checked);
    bool GetValue() const;

    // Takes the associated windows along; false when the state already was as asked.
    bool Enable(bool Enable = true) override;

    // The colours of the label and the empty symbol, of the checked symbol, and of a disabled
    // option; black, the accent given at construction and the system's grey until then.
    void SetColours(const wxColour& Text, const wxColour& Checked, const wxColour& Disabled);

    // A group is one Tab stop, entered at its checked member, as native radio groups are.
    bool CanBeFocused() const override;

    // A window that belongs to the option, such as its note: it is enabled with the option and a
    // click on it counts as a click on the option.
    void AddWindow(wxWindow* Window);

    // Where the label starts, so that a note can be indented to line up with it.
    uint32_t GetTextX() const;

    void OnPaint(wxPaintEvent& Event);
    void OnLeftDown(wxMouseEvent& Event);
    void OnLeftUp(wxMouseEvent& Event);
    void OnKeyDown(wxKeyEvent& Event);
    void OnKeyUp(wxKeyEvent& Event);
    void OnFocusChange(wxFocusEvent& Event);

private:
    // Reads the symbol documents in the tests.
    friend struct cCheckboxTestAccess;
    // Screen readers read the option and click it as a user does.
    friend class cCheckboxAccessible;

    void Initialize();
    void BuildImages();
    // What a click, the Space key and a screen reader's default action do.
    void Click();
    // Selects the next or previous member of the group and moves the focus to it.
    void MoveInGroup(bool Forward);
    wxRect GetFocusRect() const;

    static std::string GetCheckedCheckboxImage(const wxColour& Colour);
    static std::string GetUncheckedCheckboxImage(const wxColour& Colour);
    static std::string GetCheckedRadioboxImage(const wxColour& Colour);
    static std::string GetUncheckedRadioboxImage(const wxColour& Colour);

    std::string mLabel;
    eType mType;
    cCheckboxGroup* mGroup;
    bool mChecked;
    uint32_t mTextX;
    uint32_t mSymbolSize;
    uint32_t mSymbolY;
    wxBitmapBundle mCheckedImage;
    wxBitmapBundle mUncheckedImage;
    wxBitmapBundle mDisabledCheckedImage;
    wxBitmapBundle mDisabledUncheckedImage;
    wxColour mCheckedColour;
    wxColour mTextColour;
    wxColour mDisabledColour;
    std::vector<wxWindow*> mAssociatedWindows;
};

// Radio buttons of which a click on one deselects the others. Refers to its members, owns none.
class cCheckboxGroup
{
public:
    void Add(cCheckbox* Checkbox);
    void DeselectExcept(cCheckbox* Checkbox);
    void Enable(bool Enable);

    // The member that Tab enters the group at: the checked one, else the first.
    cCheckbox* GetTabStop() const;
    // The next enabled member after Checkbox (before it, backwards), round the end of the group.
    cCheckbox* GetNeighbour(const cCheckbox* Checkbox, bool Forward) const;
    // Tells the toolkit which member can take the focus now; called when a member's state changes.
    void UpdateTabStop();

private:
    std::vector<cCheckbox*> mCheckboxes;
};

// The size of a control and the place of its symbol, in pixels.
struct cCheckboxGeometry
{
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mTextX;
    uint32_t mSymbolY;
    uint32_t mSymbolSize;
};

// The arithmetic of the control's sizing, apart from the device context that supplies the numbers.
cCheckboxGeometry ComputeCheckboxGeometry(const wxFontMetrics& Metrics, uint32_t TextWidth,
                                          cCheckbox::eType Type);

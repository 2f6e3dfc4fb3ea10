#include "checkbox.h"

#include "accessible.h"
#include "systemcolours.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace
{
const char* const CheckboxViewBox = "120 -840 720 720";
const char* const RadioboxViewBox = "0 -960 960 960";

// One line of SVG with a single path. The size attributes only matter to viewers: the toolkit
// renders the document at the size it is asked for, which keeps the symbol sharp at any scale.
std::string SymbolDocument(const char* ViewBox, const wxColour& Colour, const char* PathData)
{
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" height=\"24\" viewBox=\"") + ViewBox +
           "\" width=\"24\"><path fill=\"" + Colour.GetAsString(wxC2S_HTML_SYNTAX).utf8_string() +
           "\" d=\"" + PathData + "\"/></svg>";
}
} // namespace

cCheckboxGeometry ComputeCheckboxGeometry(const wxFontMetrics& Metrics, uint32_t TextWidth,
                                          cCheckbox::eType Type)
{
    // The symbol stands in the ascent without the leading, like a capital letter, and grows by
    // a margin on each side; the radio's ring has a wide margin inside its view box, so its
    // symbol grows twice as much to look as large as the box.
    const uint32_t heightAbove = Metrics.internalLeading + Metrics.externalLeading;
    const uint32_t heightAscent = Metrics.ascent - heightAbove;
    const uint32_t totalHeight = Metrics.height;
    const uint32_t totalWidth = TextWidth + totalHeight + Metrics.averageWidth;
    const double symbolMargin = Type == cCheckbox::Radio ? 0.2 : 0.1;
    const uint32_t symbolExtraSpace = static_cast<uint32_t>(std::lround(heightAscent * symbolMargin));

    cCheckboxGeometry geometry;
    geometry.mWidth = totalWidth;
    geometry.mHeight = totalHeight;
    geometry.mTextX = totalWidth - TextWidth;
    // Fonts may report less leading than the margin (GTK reports none). The symbol then starts
    // at the control's corner instead of before it, and shrinks to the control's height, so
    // that it is never cut off.
    geometry.mSymbolY = heightAbove > symbolExtraSpace ? heightAbove - symbolExtraSpace : 0;
    geometry.mSymbolSize = std::min(heightAscent + 2 * symbolExtraSpace, totalHeight - geometry.mSymbolY);
    return geometry;
}

cCheckbox::cCheckbox(wxWindow* Parent, const std::string& Label, const wxColour& CheckedColour, eType Type,
                     cCheckboxGroup* Group)
    // A member of a group needs the arrow keys, which Windows' dialog navigation keeps for itself
    // unless the window asks for every key; it then passes Tab on itself (OnKeyDown).
    : wxWindow(Parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, Group ? wxWANTS_CHARS : 0, wxPanelNameStr),
      mLabel(Label), mType(Type), mGroup(Group), mChecked(false), mTextX(0), mSymbolSize(0), mSymbolY(0),
      mCheckedColour(CheckedColour), mTextColour(*wxBLACK),
      mDisabledColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT))
{
    // A copy taken once: the control paints no background of its own and must blend in.
    SetBackgroundColour(Parent->GetBackgroundColour());
    Initialize();
    if (mGroup)
        mGroup->Add(this);
    Bind(wxEVT_PAINT, &cCheckbox::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &cCheckbox::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &cCheckbox::OnLeftUp, this);
    Bind(wxEVT_KEY_DOWN, &cCheckbox::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &cCheckbox::OnKeyUp, this);
    Bind(wxEVT_SET_FOCUS, &cCheckbox::OnFocusChange, this);
    Bind(wxEVT_KILL_FOCUS, &cCheckbox::OnFocusChange, this);
    MakeAccessible(this);
}

void cCheckbox::SetValue(bool Checked)
{
    if (Checked == mChecked)
        return;
    mChecked = Checked;
    Refresh();
    if (mGroup)
        mGroup->UpdateTabStop();
    ReportStateChange(this);
}

bool cCheckbox::GetValue() const
{
    return mChecked;
}

bool cCheckbox::Enable(bool Enable)
{
    if (Enable == IsEnabled())
        return false;
    for (wxWindow* window : mAssociatedWindows)
        window->Enable(Enable);
    wxWindow::Enable(Enable);
    // The symbol and the text colour depend on the state.
    Refresh();
    return true;
}

void cCheckbox::AddWindow(wxWindow* Window)
{
    Window->Bind(wxEVT_LEFT_UP, &cCheckbox::OnLeftUp, this);
    mAssociatedWindows.push_back(Window);
}

bool cCheckbox::CanBeFocused() const
{
    // The arrow keys select a member before they focus it, so they reach every member.
    return wxWindow::CanBeFocused() && (!mGroup || mGroup->GetTabStop() == this);
}

void cCheckbox::SetColours(const wxColour& Text, const wxColour& Checked, const wxColour& Disabled)
{
    if (Text == mTextColour && Checked == mCheckedColour && Disabled == mDisabledColour)
        return;
    mTextColour = Text;
    mCheckedColour = Checked;
    mDisabledColour = Disabled;
    BuildImages();
    Refresh();
}

uint32_t cCheckbox::GetTextX() const
{
    return mTextX;
}

void cCheckbox::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const bool enabled = IsEnabled();
    dc.SetTextForeground(enabled ? mTextColour : mDisabledColour);
    dc.DrawText(wxString::FromUTF8(mLabel), mTextX, 0);

    const wxBitmapBundle& image = enabled ? (mChecked ? mCheckedImage : mUncheckedImage)
                                          : (mChecked ? mDisabledCheckedImage : mDisabledUncheckedImage);
    dc.DrawBitmap(image.GetBitmap(wxSize(mSymbolSize, mSymbolSize)), mSymbolY, mSymbolY, false);

    if (HasFocus())
        DrawFocusMark(this, dc, GetFocusRect(), mTextColour);
}

void cCheckbox::OnLeftDown(wxMouseEvent&)
{
    // Taken, not skipped: a click leaves the keyboard focus where it was. Windows would otherwise
    // move it here, and the focus mark would appear after a mouse click.
}

void cCheckbox::OnLeftUp(wxMouseEvent&)
{
    Click();
}

void cCheckbox::OnKeyDown(wxKeyEvent& Event)
{
    const int key = Event.GetKeyCode();
    const bool backward = key == WXK_UP || key == WXK_LEFT || key == WXK_NUMPAD_UP || key == WXK_NUMPAD_LEFT;
    const bool forward = key == WXK_DOWN || key == WXK_RIGHT || key == WXK_NUMPAD_DOWN || key == WXK_NUMPAD_RIGHT;
    // Space clicks when it is released (OnKeyUp), as the mouse button does.
    if (key == WXK_SPACE)
        return;
    if (mGroup && (backward || forward))
        MoveInGroup(forward);
    // Everything else goes on to the window: Tab moves the focus, Enter and Escape reach it.
    else if (!HandleAsNavigationKey(Event))
        Event.Skip();
}

void cCheckbox::OnKeyUp(wxKeyEvent& Event)
{
    // Holding the key down clicks once, however often the keyboard repeats it.
    if (Event.GetKeyCode() == WXK_SPACE)
        Click();
    else
        Event.Skip();
}

void cCheckbox::OnFocusChange(wxFocusEvent& Event)
{
    // The focus mark comes and goes.
    Refresh();
    Event.Skip();
}

void cCheckbox::Click()
{
    // A selected radio button is deselected only by choosing another one.
    if (mType == Radio && mChecked)
        return;
    SetValue(!mChecked);
    if (mGroup)
        mGroup->DeselectExcept(this);

    wxCommandEvent event(wxEVT_CHECKBOX, GetId());
    event.SetInt(mChecked ? 1 : 0);
    // Queued, so that whoever handles it finds the click and the group already settled.
    GetEventHandler()->AddPendingEvent(event);
}

void cCheckbox::MoveInGroup(bool Forward)
{
    cCheckbox* neighbour = mGroup->GetNeighbour(this, Forward);
    // Selected first: only the group's checked member can take the focus.
    neighbour->Click();
    neighbour->SetFocus();
}

wxRect cCheckbox::GetFocusRect() const
{
    // Around the label: from halfway between the symbol and the text to the control's edges.
    const int left = int(mSymbolY + mSymbolSize + mTextX) / 2;
    const wxSize size = GetClientSize();
    return wxRect(left, 0, size.x - left, size.y);
}

void cCheckbox::Initialize()
{
    // The label is measured as it is drawn, after conversion from UTF-8.
    wxClientDC dc(this);
    const uint32_t textWidth = dc.GetTextExtent(wxString::FromUTF8(mLabel)).x;
    const cCheckboxGeometry geometry = ComputeCheckboxGeometry(dc.GetFontMetrics(), textWidth, mType);
    mTextX = geometry.mTextX;
    mSymbolY = geometry.mSymbolY;
    mSymbolSize = geometry.mSymbolSize;
    SetSize(geometry.mWidth, geometry.mHeight);
    SetMinSize(GetSize());
    BuildImages();
}

void cCheckbox::BuildImages()
{
    const wxSize ss(mSymbolSize, mSymbolSize);
    const bool isRadio = mType == Radio;
    const auto uncheckedDocument = isRadio ? GetUncheckedRadioboxImage : GetUncheckedCheckboxImage;
    const auto checkedDocument = isRadio ? GetCheckedRadioboxImage : GetCheckedCheckboxImage;
    mUncheckedImage = wxBitmapBundle::FromSVG(uncheckedDocument(mTextColour).c_str(), ss);
    mCheckedImage = wxBitmapBundle::FromSVG(checkedDocument(mCheckedColour).c_str(), ss);
    mDisabledUncheckedImage = wxBitmapBundle::FromSVG(uncheckedDocument(mDisabledColour).c_str(), ss);
    mDisabledCheckedImage = wxBitmapBundle::FromSVG(checkedDocument(mDisabledColour).c_str(), ss);
}

std::string cCheckbox::GetCheckedCheckboxImage(const wxColour& Colour)
{
    return SymbolDocument(CheckboxViewBox, Colour,
                          "m424-424-86-86q-11-11-28-11t-28 11q-11 11-11 28t11 28l114 114q12 12 28 12t28-12l226-226q11-11 11-28t-11-28q-11-11-28-11t-28 11L424-424ZM200-120q-33 0-56.5-23.5T120-200v-560q0-33 23.5-56.5T200-840h560q33 0 56.5 23.5T840-760v560q0 33-23.5 56.5T760-120H200Z");
}

std::string cCheckbox::GetUncheckedCheckboxImage(const wxColour& Colour)
{
    return SymbolDocument(CheckboxViewBox, Colour,
                          "M200-120q-33 0-56.5-23.5T120-200v-560q0-33 23.5-56.5T200-840h560q33 0 56.5 23.5T840-760v560q0 33-23.5 56.5T760-120H200Zm0-80h560v-560H200v560Z");
}

std::string cCheckbox::GetCheckedRadioboxImage(const wxColour& Colour)
{
    return SymbolDocument(RadioboxViewBox, Colour,
                          "M480-280q83 0 141.5-58.5T680-480q0-83-58.5-141.5T480-680q-83 0-141.5 58.5T280-480q0 83 58.5 141.5T480-280Zm0 200q-83 0-156-31.5T197-197q-54-54-85.5-127T80-480q0-83 31.5-156T197-763q54-54 127-85.5T480-880q83 0 156 31.5T763-763q54 54 85.5 127T880-480q0 83-31.5 156T763-197q-54 54-127 85.5T480-80Zm0-80q134 0 227-93t93-227q0-134-93-227t-227-93q-134 0-227 93t-93 227q0 134 93 227t227 93Zm0-320Z");
}

std::string cCheckbox::GetUncheckedRadioboxImage(const wxColour& Colour)
{
    return SymbolDocument(RadioboxViewBox, Colour,
                          "M480-80q-83 0-156-31.5T197-197q-54-54-85.5-127T80-480q0-83 31.5-156T197-763q54-54 127-85.5T480-880q83 0 156 31.5T763-763q54 54 85.5 127T880-480q0 83-31.5 156T763-197q-54 54-127 85.5T480-80Zm0-80q134 0 227-93t93-227q0-134-93-227t-227-93q-134 0-227 93t-93 227q0 134 93 227t227 93Zm0-320Z");
}

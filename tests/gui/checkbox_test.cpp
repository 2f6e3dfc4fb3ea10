// The options in the real toolkit: sizing from the font, the symbol documents, clicks and their
// events, enabling with the associated windows, the group, and what the screen finally shows.
#include "ui/checkbox.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bmpbndl.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Checks the option controls from pure arithmetic up to screen pixels. The first tests need no
// window: they compare computed geometry with a table and rasterise the symbol documents to count
// covered pixels. The fixture tests put options on a real frame, feed them synthetic mouse and key
// events, and compare the check events the frame receives. Those events are queued, so a test must
// call DeliverQueuedEvents before it looks at mEvents. The rendered tests also show the frame,
// wait for its paints and read the pixels back. This struct is the way by which the tests reach
// the symbol builders and symbol position of cCheckbox.
struct cCheckboxTestAccess
{
    using Builder = std::string (*)(const wxColour&);
    // The builders are taken as plain function pointers, so tables such as documentCases can hold
    // them and DrawSymbol can call any of the four in the same way.
    static constexpr Builder CheckedCheckbox = &cCheckbox::GetCheckedCheckboxImage;
    static constexpr Builder UncheckedCheckbox = &cCheckbox::GetUncheckedCheckboxImage;
    static constexpr Builder CheckedRadiobox = &cCheckbox::GetCheckedRadioboxImage;
    static constexpr Builder UncheckedRadiobox = &cCheckbox::GetUncheckedRadioboxImage;
    // The area of the symbol, which the focus mark leaves alone.
    static wxRect Symbol(const cCheckbox& Option)
    {
        // The symbol's y also serves as its x: the gap on the left equals the gap on top. With y 4
        // and size 16 the square covers pixels 4 to 19 in both directions.
        return wxRect(Option.mSymbolY, Option.mSymbolY, Option.mSymbolSize, Option.mSymbolSize);
    }
};

namespace
{
// Far from black in its green channel (144 against 0), so the pixel searches, which allow a small
// difference per channel, cannot take one for the other.
const wxColour accent(0, 144, 31);

// One row of font metrics and label width with the geometry it must give. The widths in the table
// can be checked by hand: text x is height plus average width, and the total adds the label, so 24
// + 10 = 34 and 34 + 150 = 184.
struct GeometryCase
{
    const char* name;
    wxFontMetrics metrics;
    uint32_t textWidth;
    cCheckbox::eType type;
    cCheckboxGeometry expected;
};

// Builds font metrics from chosen numbers, so the expected geometry does not depend on the fonts
// installed on the machine.
wxFontMetrics Metrics(int Height, int Ascent, int InternalLeading, int ExternalLeading, int AverageWidth)
{
    wxFontMetrics metrics;
    metrics.height = Height;
    metrics.ascent = Ascent;
    // Derived rather than passed in, so that ascent and descent always add up to the height: 24
    // with an ascent of 19 leaves 5.
    metrics.descent = Height - Ascent;
    metrics.internalLeading = InternalLeading;
    metrics.externalLeading = ExternalLeading;
    metrics.averageWidth = AverageWidth;
    return metrics;
}

// Expected values: width, height, text x, symbol y, symbol size.
const GeometryCase geometryCases[] = {
    {"CheckBox", Metrics(24, 19, 5, 0, 10), 150, cCheckbox::Check, {184, 24, 34, 4, 16}},
    {"RadioButton", Metrics(24, 19, 5, 0, 10), 150, cCheckbox::Radio, {184, 24, 34, 2, 20}},
    {"EmptyLabelIsTheSymbolAreaOnly", Metrics(24, 19, 5, 0, 10), 0, cCheckbox::Check, {34, 24, 34, 4, 16}},
    {"ExternalLeadingCountsAsAbove", Metrics(20, 16, 2, 2, 8), 100, cCheckbox::Check, {128, 20, 28, 3, 14}},
    {"HalfAPixelRoundsAwayFromZero", Metrics(36, 30, 5, 0, 9), 50, cCheckbox::Check, {95, 36, 45, 2, 31}},
    {"NoLeadingPutsTheSymbolAtTheCorner", Metrics(24, 19, 0, 0, 12), 100, cCheckbox::Check, {136, 24, 36, 0, 23}},
    {"NoLeadingKeepsTheSymbolInsideTheControl", Metrics(24, 19, 0, 0, 12), 100, cCheckbox::Radio, {136, 24, 36, 0, 24}},
};

// The fields are compared with EXPECT, not ASSERT, so a failing row reports all its wrong values
// at once and the later rows still run.
TEST(CheckboxGeometry, FollowsTheFontMetrics)
{
    for (const GeometryCase& c : geometryCases)
    {
        // Adds the row's name to each failure inside the loop, where the line number alone would
        // not tell the rows apart.
        SCOPED_TRACE(c.name);
        const cCheckboxGeometry actual = ComputeCheckboxGeometry(c.metrics, c.textWidth, c.type);
        EXPECT_EQ(actual.mWidth, c.expected.mWidth);
        EXPECT_EQ(actual.mHeight, c.expected.mHeight);
        EXPECT_EQ(actual.mTextX, c.expected.mTextX);
        EXPECT_EQ(actual.mSymbolY, c.expected.mSymbolY);
        EXPECT_EQ(actual.mSymbolSize, c.expected.mSymbolSize);
    }
}

// The symbols as drawn from their documents at the size of a symbol: what is fully covered.
struct cDrawnSymbol
{
    int mCovered = 0;           // pixels fully covered
    int mInOtherColours = 0;    // of those, the ones not in the colour asked for
    // Tells an outline from a filled symbol by one pixel, which the counts alone cannot do.
    bool mCentreCovered = false;
};

// Renders the document that Build makes for Colour and looks only at opaque pixels. Antialiased
// edge pixels are partly transparent and are left out, which allows an exact colour comparison for
// the rest.
cDrawnSymbol DrawSymbol(cCheckboxTestAccess::Builder Build, const wxColour& Colour)
{
    const wxSize size(48, 48);
    // The string returned by Build is a temporary that lives until the end of this whole
    // expression, so the pointer from c_str stays valid while the document is read.
    const wxImage image = wxBitmapBundle::FromSVG(Build(Colour).c_str(), size).GetBitmap(size).ConvertToImage();
    cDrawnSymbol drawn;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
        {
            // An image without an alpha channel counts as having nothing covered. The test then
            // fails on its count instead of reading alpha values that are not there.
            if (!image.HasAlpha() || image.GetAlpha(x, y) != wxALPHA_OPAQUE)
                continue;
            ++drawn.mCovered;
            if (wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) != Colour)
                ++drawn.mInOtherColours;
        }
    // For a 48 by 48 image this is pixel (24, 24). The alpha channel is checked first because
    // GetAlpha needs one.
    drawn.mCentreCovered = image.HasAlpha() && image.GetAlpha(size.x / 2, size.y / 2) == wxALPHA_OPAQUE;
    return drawn;
}

// Pairs the two states of one symbol, since the test judges the checked drawing by comparison with
// the unchecked one.
struct DocumentCase
{
    const char* name;
    cCheckboxTestAccess::Builder checked;
    cCheckboxTestAccess::Builder unchecked;
};

const DocumentCase documentCases[] = {
    {"Checkbox", cCheckboxTestAccess::CheckedCheckbox, cCheckboxTestAccess::UncheckedCheckbox},
    {"Radiobox", cCheckboxTestAccess::CheckedRadiobox, cCheckboxTestAccess::UncheckedRadiobox},
};

// Three colours are tried so that a colour fixed in a document would show up. The last one has
// three different channels, which also reveals swapped channels.
TEST(CheckboxSymbolDocuments, DrawTheSymbolInTheColourGivenAndFillItWhenChecked)
{
    for (const DocumentCase& c : documentCases)
        for (const wxColour& colour : {accent, *wxBLACK, wxColour(1, 2, 254)})
        {
            SCOPED_TRACE(std::string(c.name) + " in " + colour.GetAsString(wxC2S_HTML_SYNTAX).utf8_string());
            const cDrawnSymbol checked = DrawSymbol(c.checked, colour);
            const cDrawnSymbol unchecked = DrawSymbol(c.unchecked, colour);
            // Without this check an empty drawing would pass the colour checks below, as it has no
            // pixels in a wrong colour. The comparison of the areas then asks for more than half
            // as much again: an outline of 400 pixels needs over 600 when checked.
            EXPECT_GT(unchecked.mCovered, 0);
            EXPECT_EQ(checked.mInOtherColours, 0);
            EXPECT_EQ(unchecked.mInOtherColours, 0);
            // The outline alone leaves the middle empty; checked, the symbol is filled.
            EXPECT_GT(checked.mCovered, unchecked.mCovered * 3 / 2);
            EXPECT_FALSE(unchecked.mCentreCovered);
        }
    // Asked of the radio symbol alone; for the checked checkbox the test makes no demand on the
    // middle pixel, only on the covered area.
    EXPECT_TRUE(DrawSymbol(cCheckboxTestAccess::CheckedRadiobox, accent).mCentreCovered) << "the dot of a chosen radio button";
}

// An associated window that logs each change of its state together with the option's state at
// that moment.
class cRecordingWindow : public wxWindow
{
public:
    // The option and the log are borrowed, not owned. Both must still exist whenever Enable is
    // called on this window.
    cRecordingWindow(wxWindow* Parent, std::string Name, const wxWindow* Option, std::vector<std::string>& Log)
        : wxWindow(Parent, wxID_ANY), mName(std::move(Name)), mOption(Option), mLog(Log)
    {
    }

    bool Enable(bool Enable) override
    {
        // Written before the base class is called, and for every call, even one that changes
        // nothing. An empty log therefore proves that the option did not call its windows at all.
        mLog.push_back(mName + (Enable ? " enabled" : " disabled") + " while the option is " +
                       (mOption->IsEnabled() ? "enabled" : "disabled"));
        // The parameter hides the method of the same name, and the qualified call also keeps this
        // override from calling itself.
        return wxWindow::Enable(Enable);
    }

private:
    std::string mName;
    const wxWindow* mOption;
    std::vector<std::string>& mLog;
};

// Counts the calls that reach a member through the virtual Enable.
class cCountingCheckbox : public cCheckbox
{
public:
    using cCheckbox::cCheckbox;

    bool Enable(bool Enable) override
    {
        // Counted before the base class decides whether anything changes, so calls without effect
        // count too.
        ++mEnableCalls;
        return cCheckbox::Enable(Enable);
    }

    int mEnableCalls = 0;
};

// The part of a check event that the tests compare: which option sent it, and the integer it
// carried, 1 for checked and 0 for unchecked.
struct CheckboxEvent
{
    int id;
    int checked;
    // Needed by EXPECT_EQ on whole vectors, which checks the number, order and content of the
    // events in one step.
    bool operator==(const CheckboxEvent& Other) const { return id == Other.id && checked == Other.checked; }
};

// GoogleTest finds this function through the namespace of the argument, so it must stay in the
// same namespace as CheckboxEvent. Without it a failure would show raw bytes instead of text such
// as "{id 5, int 1}".
void PrintTo(const CheckboxEvent& Event, std::ostream* Stream)
{
    *Stream << "{id " << Event.id << ", int " << Event.checked << "}";
}

class CheckboxTest : public testing::Test
{
protected:
    // Makes a fresh frame for each test. The white background is set before any option exists, so
    // that new options can take it over and the pixel tests have a known ground.
    void SetUp() override
    {
        mFrame = new wxFrame(nullptr, wxID_ANY, "options");
        mFrame->SetBackgroundColour(*wxWHITE);
        // Command events travel up from the option, so the parent sees every one.
        mFrame->Bind(wxEVT_CHECKBOX,
                     [this](wxCommandEvent& Event) { mEvents.push_back({Event.GetId(), Event.GetInt()}); });
    }

    // Deleting the frame also deletes its child windows, so the tests never delete their options.
    // This runs after the test body has ended, when its local groups and logs are already gone.
    void TearDown() override { delete mFrame; }

    // Without a group the option stands alone. The label is fixed, and the sizing test measures
    // the same text again, so the two must be changed together.
    cCheckbox* AddOption(cCheckbox::eType Type, cCheckboxGroup* Group = nullptr)
    {
        return new cCheckbox(mFrame, "Install for all users", accent, Type, Group);
    }

    // A release of the left button, as the toolkit delivers it to the window under the mouse.
    static void Click(wxWindow* Window)
    {
        // Only the release is sent, with no press before it: the release alone must make the
        // click. ProcessEvent works synchronously, so the new state can be read as soon as Click
        // returns.
        wxMouseEvent release(wxEVT_LEFT_UP);
        release.SetEventObject(Window);
        Window->GetEventHandler()->ProcessEvent(release);
    }

    // Runs the queued events without an event loop. A test that expects no events must call it
    // too, or it would merely see that nothing has been delivered yet.
    static void DeliverQueuedEvents() { wxTheApp->ProcessPendingEvents(); }

    wxFrame* mFrame = nullptr;
    std::vector<CheckboxEvent> mEvents;
};

TEST_F(CheckboxTest, ANewOptionIsUncheckedEnabledAndSizedFromItsFont)
{
    // Must come before the options are made, since they measure their font on creation. With a
    // font other than the default, an option that measured with the wrong one would get the wrong
    // size.
    mFrame->SetFont(mFrame->GetFont().Scaled(1.5));
    for (cCheckbox::eType type : {cCheckbox::Check, cCheckbox::Radio})
    {
        cCheckbox* option = AddOption(type);
        EXPECT_FALSE(option->GetValue());
        EXPECT_TRUE(option->IsEnabled());
        EXPECT_EQ(option->GetBackgroundColour(), *wxWHITE);

        wxClientDC dc(option);
        // Measures through a device context of the option itself, hence with the option's own
        // font, and repeats the calculation that the first test checks against fixed numbers.
        const cCheckboxGeometry expected =
            ComputeCheckboxGeometry(dc.GetFontMetrics(), dc.GetTextExtent("Install for all users").x, type);
        EXPECT_EQ(option->GetSize(), wxSize(expected.mWidth, expected.mHeight));
        // The minimum size equals the size, so a sizer does not squeeze the option below its
        // label.
        EXPECT_EQ(option->GetMinSize(), option->GetSize());
        EXPECT_EQ(option->GetTextX(), expected.mTextX);
    }
}

TEST_F(CheckboxTest, EachClickOnACheckBoxTogglesItAndQueuesOneEvent)
{
    cCheckbox* box = AddOption(cCheckbox::Check);
    Click(box);
    EXPECT_TRUE(box->GetValue());
    EXPECT_TRUE(mEvents.empty()) << "the event is queued, not sent from inside the click";
    DeliverQueuedEvents();
    Click(box);
    DeliverQueuedEvents();
    EXPECT_FALSE(box->GetValue());
    EXPECT_EQ(mEvents, (std::vector<CheckboxEvent>{{box->GetId(), 1}, {box->GetId(), 0}}));
}

// The option that loses its check sends no event: two options change on the first click, but only
// the one clicked reports it. The second click adds nothing, so the count stays at 1.
TEST_F(CheckboxTest, ClickingARadioButtonSelectsItOnlyAndClickingItAgainDoesNothing)
{
    cCheckboxGroup group;
    cCheckbox* currentUser = AddOption(cCheckbox::Radio, &group);
    cCheckbox* allUsers = AddOption(cCheckbox::Radio, &group);
    currentUser->SetValue(true);

    Click(allUsers);
    DeliverQueuedEvents();
    EXPECT_FALSE(currentUser->GetValue());
    EXPECT_TRUE(allUsers->GetValue());
    EXPECT_EQ(mEvents, (std::vector<CheckboxEvent>{{allUsers->GetId(), 1}}));

    Click(allUsers);
    DeliverQueuedEvents();
    EXPECT_FALSE(currentUser->GetValue());
    EXPECT_TRUE(allUsers->GetValue());
    EXPECT_EQ(mEvents.size(), 1u);
}

// Such a box still toggles, unlike a radio button, so a click can leave the whole group unchecked.
// The first click checks the box and clears the radio button; the second unchecks the box and
// clears the radio button again.
TEST_F(CheckboxTest, ACheckBoxInAGroupDeselectsTheOthersOnEveryClick)
{
    cCheckboxGroup group;
    cCheckbox* radio = AddOption(cCheckbox::Radio, &group);
    cCheckbox* box = AddOption(cCheckbox::Check, &group);
    radio->SetValue(true);
    Click(box);
    EXPECT_FALSE(radio->GetValue());

    // SetValue does not touch the other members, so for a moment the box and the radio button are
    // both checked. That is the state from which the second click starts.
    radio->SetValue(true);
    Click(box);
    EXPECT_FALSE(box->GetValue());
    EXPECT_FALSE(radio->GetValue());
    DeliverQueuedEvents();
    EXPECT_EQ(mEvents, (std::vector<CheckboxEvent>{{box->GetId(), 1}, {box->GetId(), 0}}));
}

TEST_F(CheckboxTest, AClickOnAnAssociatedWindowIsAClickOnTheOption)
{
    for (cCheckbox::eType type : {cCheckbox::Check, cCheckbox::Radio})
    {
        // The frame and its handler serve both types, so the event of the first round must go
        // before the second is compared.
        mEvents.clear();
        cCheckbox* option = AddOption(type);
        wxStaticText* note = new wxStaticText(mFrame, 0, "Requires admin rights");
        option->AddWindow(note);
        Click(note);
        DeliverQueuedEvents();
        EXPECT_TRUE(option->GetValue());
        // The event carries the id of the option, not of the text that was clicked, so a handler
        // need not know about associated windows.
        EXPECT_EQ(mEvents, (std::vector<CheckboxEvent>{{option->GetId(), 1}}));
    }
}

TEST_F(CheckboxTest, SetValueSendsNoEventAndLeavesTheGroupAlone)
{
    cCheckboxGroup group;
    cCheckbox* currentUser = AddOption(cCheckbox::Radio, &group);
    cCheckbox* allUsers = AddOption(cCheckbox::Radio, &group);
    currentUser->SetValue(true);
    // Checks a second radio button while the first stays checked. Keeping one choice is the work
    // of clicks and keys; code that calls SetValue must clear the other members itself.
    allUsers->SetValue(true);
    DeliverQueuedEvents();
    EXPECT_TRUE(currentUser->GetValue());
    EXPECT_TRUE(allUsers->GetValue());
    allUsers->SetValue(false);
    DeliverQueuedEvents();
    EXPECT_FALSE(allUsers->GetValue());
    EXPECT_TRUE(mEvents.empty());
}

TEST_F(CheckboxTest, EnableChangesTheAssociatedWindowsFirstAndReportsWhetherAnythingChanged)
{
    std::vector<std::string> log;
    cCheckbox* option = AddOption(cCheckbox::Check);
    option->AddWindow(new cRecordingWindow(mFrame, "first", option, log));
    option->AddWindow(new cRecordingWindow(mFrame, "second", option, log));

    // The option is already enabled, so the call reports false and does not pass on to the
    // windows.
    EXPECT_FALSE(option->Enable(true));
    EXPECT_TRUE(log.empty());

    EXPECT_TRUE(option->Enable(false));
    EXPECT_FALSE(option->IsEnabled());
    EXPECT_FALSE(option->Enable(false));
    EXPECT_TRUE(option->Enable(true));
    EXPECT_TRUE(option->IsEnabled());
    // Four calls to Enable, two of them with effect, give two entries each. The state in each
    // entry shows that the windows change, in the order they were added, before the option itself
    // does.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "first disabled while the option is enabled",
                       "second disabled while the option is enabled",
                       "first enabled while the option is disabled",
                       "second enabled while the option is disabled",
                   }));
}

TEST_F(CheckboxTest, GroupEnableReachesEveryMemberAndItsWindows)
{
    cCheckboxGroup group;
    cCountingCheckbox* currentUser = new cCountingCheckbox(mFrame, "Install for current user only", accent,
                                                          cCheckbox::Radio, &group);
    cCountingCheckbox* allUsers =
        new cCountingCheckbox(mFrame, "Install for all users", accent, cCheckbox::Radio, &group);
    wxStaticText* note = new wxStaticText(mFrame, 0, "Requires admin rights");
    allUsers->AddWindow(note);
    currentUser->Disable();
    // Disable goes through the virtual Enable and has been counted already; the reset leaves only
    // the call made by the group.
    currentUser->mEnableCalls = 0;

    group.Enable(false);
    EXPECT_EQ(currentUser->mEnableCalls, 1) << "also a member that already has the state";
    EXPECT_EQ(allUsers->mEnableCalls, 1);
    EXPECT_FALSE(allUsers->IsEnabled());
    EXPECT_FALSE(note->IsEnabled());

    group.Enable(true);
    EXPECT_TRUE(currentUser->IsEnabled());
    EXPECT_TRUE(allUsers->IsEnabled());
    EXPECT_TRUE(note->IsEnabled());
}

// A key pressed and released, as the toolkit delivers them to the focused window; whether the
// control took the press (true) or passed it on.
bool PressKey(wxWindow* Window, int Key)
{
    wxKeyEvent press(wxEVT_KEY_DOWN);
    // wxKeyEvent offers no setter for the key code, so its public field is written directly.
    press.m_keyCode = Key;
    press.SetEventObject(Window);
    // False means that the handler skipped the event or that there was none. Key events do not
    // travel up to the parent, so the frame cannot turn this result into true.
    const bool taken = Window->GetEventHandler()->ProcessEvent(press);
    wxKeyEvent release(wxEVT_KEY_UP);
    release.m_keyCode = Key;
    release.SetEventObject(Window);
    Window->GetEventHandler()->ProcessEvent(release);
    return taken;
}

TEST_F(CheckboxTest, SpaceClicksOnReleaseWithTheEventsOfTheMouse)
{
    cCheckboxGroup group;
    cCheckbox* currentUser = AddOption(cCheckbox::Radio, &group);
    cCheckbox* allUsers = AddOption(cCheckbox::Radio, &group);
    cCheckbox* box = AddOption(cCheckbox::Check);
    currentUser->SetValue(true);

    // A press on its own, with no release. The loop below presses the same key again before it
    // releases it, as a held key would, and the box must still toggle only once for that release.
    wxKeyEvent press(wxEVT_KEY_DOWN);
    press.m_keyCode = WXK_SPACE;
    EXPECT_TRUE(box->GetEventHandler()->ProcessEvent(press)) << "the window does not get the press";
    EXPECT_FALSE(box->GetValue()) << "nothing happens before the key is released";

    // Each option twice: the box goes on and off, the radio button is selected and then stays as
    // it is. That makes three events from four key strokes.
    for (cCheckbox* option : {box, box, allUsers, allUsers})
        PressKey(option, WXK_SPACE);
    EXPECT_FALSE(box->GetValue());
    EXPECT_TRUE(allUsers->GetValue());
    EXPECT_FALSE(currentUser->GetValue()) << "the group follows as for a click";
    EXPECT_TRUE(mEvents.empty()) << "the events are queued";
    DeliverQueuedEvents();
    const std::vector<CheckboxEvent> byKeys = mEvents;

    mEvents.clear();
    // Puts the three options back to where the keys found them. SetValue sends nothing, so the
    // list for the mouse holds clicks only.
    box->SetValue(false);
    currentUser->SetValue(true);
    allUsers->SetValue(false);
    for (cCheckbox* option : {box, box, allUsers, allUsers})
        Click(option);
    DeliverQueuedEvents();
    EXPECT_EQ(byKeys, mEvents);
    EXPECT_EQ(byKeys, (std::vector<CheckboxEvent>{{box->GetId(), 1}, {box->GetId(), 0}, {allUsers->GetId(), 1}}));
}

// Members follow each other in the order they were made. With the third one disabled, Right from
// the second skips it and wraps to the first, and Up from the first wraps backwards past it to the
// second.
TEST_F(CheckboxTest, ArrowsSelectTheNeighbourRoundTheGroupPassingDisabledMembers)
{
    cCheckboxGroup group;
    cCheckbox* first = AddOption(cCheckbox::Radio, &group);
    cCheckbox* second = AddOption(cCheckbox::Radio, &group);
    cCheckbox* third = AddOption(cCheckbox::Radio, &group);
    first->SetValue(true);
    third->Disable();

    struct Step
    {
        cCheckbox* from;
        int key;
        cCheckbox* selected;
    };
    // The steps form a chain: each starts at the member the step before selected, so their order
    // matters.
    const Step steps[] = {
        {first, WXK_DOWN, second}, {second, WXK_RIGHT, first}, {first, WXK_UP, second},
        {second, WXK_LEFT, first}, {first, WXK_NUMPAD_DOWN, second},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.key);
        mEvents.clear();
        EXPECT_TRUE(PressKey(step.from, step.key));
        DeliverQueuedEvents();
        EXPECT_EQ(mEvents, (std::vector<CheckboxEvent>{{step.selected->GetId(), 1}}));
        for (cCheckbox* member : {first, second, third})
            EXPECT_EQ(member->GetValue(), member == step.selected);
    }
}

TEST_F(CheckboxTest, AGroupIsOneTabStopAtItsCheckedMemberAndDisabledOptionsTakeNoFocus)
{
    cCheckboxGroup group;
    cCheckbox* first = AddOption(cCheckbox::Radio, &group);
    cCheckbox* second = AddOption(cCheckbox::Radio, &group);
    cCheckbox* box = AddOption(cCheckbox::Check);
    EXPECT_TRUE(first->CanBeFocused()) << "without a checked member, the first one";
    EXPECT_FALSE(second->CanBeFocused());
    EXPECT_TRUE(box->CanBeFocused());

    second->SetValue(true);
    EXPECT_FALSE(first->CanBeFocused());
    EXPECT_TRUE(second->CanBeFocused());
    // A click moves the check to the first member, and the tab stop moves with it.
    Click(first);
    EXPECT_TRUE(first->CanBeFocused());
    EXPECT_FALSE(second->CanBeFocused());

    // The first member is still checked here, so this shows that being disabled outweighs being
    // the checked member.
    group.Enable(false);
    box->Disable();
    EXPECT_FALSE(first->CanBeFocused());
    EXPECT_FALSE(box->CanBeFocused());
}

TEST_F(CheckboxTest, KeysTheOptionDoesNotUseGoOnToTheWindow)
{
    cCheckboxGroup group;
    cCheckbox* radio = AddOption(cCheckbox::Radio, &group);
    cCheckbox* box = AddOption(cCheckbox::Check);
    for (cCheckbox* option : {radio, box})
        for (int key : {int(WXK_RETURN), int(WXK_ESCAPE), int('A'), int(WXK_F1)})
        {
            SCOPED_TRACE(key);
            EXPECT_FALSE(PressKey(option, key));
        }
    // Outside a group the arrows are the window's, which may move the focus with them.
    EXPECT_FALSE(PressKey(box, WXK_DOWN));
    EXPECT_FALSE(box->GetValue());
    EXPECT_FALSE(radio->GetValue());
    DeliverQueuedEvents();
    EXPECT_TRUE(mEvents.empty());
}

// What the screen shows, read back from the painted window.
class RenderedCheckboxTest : public CheckboxTest
{
protected:
    // Shows the frame and returns once every control has been painted at least once.
    void ShowAndWaitForPaint(const std::vector<wxWindow*>& Controls)
    {
        // Shared with the handlers, which stay bound and see the later paints too.
        const auto painted = std::make_shared<std::vector<bool>>(Controls.size(), false);
        // Each handler keeps its own copy of the index and a share in the flags, so it does not
        // depend on this loop or this call being still active.
        for (size_t i = 0; i < Controls.size(); ++i)
            Controls[i]->Bind(wxEVT_PAINT, [painted, i](wxPaintEvent& Event) {
                (*painted)[i] = true;
                // Passes the event on to the control's own paint handler; without it the control
                // would be marked as painted but draw nothing.
                Event.Skip();
            });
        const auto allPainted = [painted] { return std::find(painted->begin(), painted->end(), false) == painted->end(); };
        mFrame->Show();
        // The limit turns a control that never paints, for example one that is not visible, into a
        // failure instead of an endless wait.
        for (int round = 0; round < 1000 && !allPainted(); ++round)
        {
            mFrame->Update();
            wxTheApp->Yield();
        }
        ASSERT_TRUE(allPainted()) << "the controls were never painted";
    }

    // Copies the window's pixels from the screen, so the window must be shown and painted before
    // the call. The result has the size of the client area, with its origin at the top left.
    static wxImage Capture(wxWindow* Window)
    {
        const wxSize size = Window->GetClientSize();
        wxBitmap bitmap(size, 24);
        {
            // The inner block ends the life of the memory context before the bitmap is converted,
            // because a bitmap should not be used elsewhere while it is selected into a context.
            wxMemoryDC memory(bitmap);
            wxClientDC screen(Window);
            memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
        }
        return bitmap.ConvertToImage();
    }

    static wxColour Pixel(const wxImage& Image, int X, int Y)
    {
        return wxColour(Image.GetRed(X, Y), Image.GetGreen(X, Y), Image.GetBlue(X, Y));
    }

    // Antialiased edges blend into the background; only the full-coverage pixels are exact.
    static bool IsNear(const wxColour& Actual, const wxColour& Expected)
    {
        // Applied to each channel on its own: for (0, 144, 31) a pixel of (4, 140, 31) is near,
        // while (5, 144, 31) is not.
        const int tolerance = 4;
        return std::abs(Actual.Red() - Expected.Red()) <= tolerance &&
               std::abs(Actual.Green() - Expected.Green()) <= tolerance &&
               std::abs(Actual.Blue() - Expected.Blue()) <= tolerance;
    }

    static bool Contains(const wxImage& Image, const wxRect& Area, const wxColour& Colour)
    {
        // GetBottom and GetRight are the last row and column inside the area, hence the <=. An
        // area 34 wide from 0 ends at column 33, and it must lie within the image.
        for (int y = Area.GetTop(); y <= Area.GetBottom(); ++y)
            for (int x = Area.GetLeft(); x <= Area.GetRight(); ++x)
                if (IsNear(Pixel(Image, x, y), Colour))
                    return true;
        return false;
    }

    static wxColour Darkest(const wxImage& Image, const wxRect& Area)
    {
        // The channels are added as int, so the sum, at most 765, does not overflow a byte.
        const auto brightness = [](const wxColour& Colour) { return Colour.Red() + Colour.Green() + Colour.Blue(); };
        // White is the brightest possible start, so an area with nothing darker gives white back.
        // Of equally dark pixels the first one found is kept.
        wxColour darkest = *wxWHITE;
        for (int y = Area.GetTop(); y <= Area.GetBottom(); ++y)
            for (int x = Area.GetLeft(); x <= Area.GetRight(); ++x)
                if (brightness(Pixel(Image, x, y)) < brightness(darkest))
                    darkest = Pixel(Image, x, y);
        return darkest;
    }

    // Everything left of the label at full height, thus wider than cCheckboxTestAccess::Symbol,
    // which is the square of the symbol alone.
    static wxRect SymbolArea(const cCheckbox* Option) { return wxRect(0, 0, Option->GetTextX(), Option->GetSize().y); }

    static wxRect LabelArea(const cCheckbox* Option)
    {
        const wxSize size = Option->GetSize();
        return wxRect(Option->GetTextX(), 0, size.x - Option->GetTextX(), size.y);
    }
};

TEST_F(RenderedCheckboxTest, ShowsTheStateInTheSymbolAndTheDisabledStateInGreyText)
{
    mFrame->SetFont(mFrame->GetFont().Scaled(1.5));
    cCheckbox* checked = AddOption(cCheckbox::Check);
    cCheckbox* unchecked = AddOption(cCheckbox::Check);
    cCheckbox* disabled = AddOption(cCheckbox::Radio);
    checked->SetValue(true);
    // Checked before it is disabled, so that its symbol would show the accent colour if the
    // disabled state did not replace it with grey.
    disabled->SetValue(true);
    disabled->Disable();
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    for (wxWindow* option : {checked, unchecked, disabled})
        sizer->Add(option, 0, wxALL, 8);
    mFrame->SetSizerAndFit(sizer);
    ShowAndWaitForPaint({checked, unchecked, disabled});

    // Taken from the system because the grey text colour depends on the desktop theme.
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    const wxImage checkedImage = Capture(checked);
    const wxImage uncheckedImage = Capture(unchecked);
    const wxImage disabledImage = Capture(disabled);

    EXPECT_TRUE(Contains(checkedImage, SymbolArea(checked), accent));
    EXPECT_FALSE(Contains(uncheckedImage, SymbolArea(unchecked), accent));
    EXPECT_TRUE(Contains(uncheckedImage, SymbolArea(unchecked), *wxBLACK));
    EXPECT_FALSE(Contains(disabledImage, SymbolArea(disabled), accent));
    EXPECT_TRUE(Contains(disabledImage, SymbolArea(disabled), grey));

    // Black text has pure black stems; grey text has nothing darker than the grey.
    const wxColour darkestEnabled = Darkest(checkedImage, LabelArea(checked));
    const wxColour darkestDisabled = Darkest(disabledImage, LabelArea(disabled));
    EXPECT_TRUE(IsNear(darkestEnabled, *wxBLACK)) << darkestEnabled.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(IsNear(darkestDisabled, grey)) << darkestDisabled.GetAsString(wxC2S_HTML_SYNTAX);
}

// Gives Option the keyboard focus and waits until the toolkit reports it; false if it never does.
bool Focus(wxWindow* Option)
{
    // The toolkit may report the focus only after handling further events, so the request is
    // followed by a bounded wait.
    Option->SetFocus();
    for (int round = 0; round < 1000 && !Option->HasFocus(); ++round)
        wxTheApp->Yield();
    // The focus is reported before the repaint it causes is sure to be on the screen. These extra
    // rounds let that paint finish, so a capture made after the call shows the new state.
    for (int round = 0; round < 20; ++round)
    {
        Option->Update();
        wxTheApp->Yield();
    }
    return Option->HasFocus();
}

TEST_F(RenderedCheckboxTest, OnlyAFocusedOptionShowsTheFocusMarkAroundItsLabel)
{
    mFrame->SetFont(mFrame->GetFont().Scaled(1.5));
    cCheckbox* box = AddOption(cCheckbox::Check);
    cCheckbox* other = AddOption(cCheckbox::Check);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    for (wxWindow* option : {box, other})
        sizer->Add(option, 0, wxALL, 8);
    mFrame->SetSizerAndFit(sizer);
    ShowAndWaitForPaint({box, other});
    mFrame->Raise();

    // Taken before any call to Focus, as the picture of the option without the mark that the other
    // two captures are measured against.
    const wxImage before = Capture(box);
    ASSERT_TRUE(Focus(box)) << "the window never got the keyboard focus";
    const wxImage focused = Capture(box);
    ASSERT_TRUE(Focus(other));
    const wxImage after = Capture(box);

    // Counts pixels that differ at all, with no tolerance, as both pictures show the same control
    // on the same screen and an unchanged area must match exactly.
    const auto differing = [](const wxImage& First, const wxImage& Second, const wxRect& Area) {
        int count = 0;
        for (int y = Area.GetTop(); y <= Area.GetBottom(); ++y)
            for (int x = Area.GetLeft(); x <= Area.GetRight(); ++x)
                count += Pixel(First, x, y) != Pixel(Second, x, y);
        return count;
    };
    const wxRect whole(wxPoint(0, 0), box->GetClientSize());
    EXPECT_GT(differing(before, focused, LabelArea(box)), 20) << "no focus mark around the label";
    EXPECT_EQ(differing(before, focused, cCheckboxTestAccess::Symbol(*box)), 0) << "the symbol stays as it is";
    // Covers the whole control, not just the label, so a remnant of the mark anywhere in it would
    // be found.
    EXPECT_EQ(differing(before, after, whole), 0) << "without the focus the option paints as before";
}
} // namespace

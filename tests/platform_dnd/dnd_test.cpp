// Drag data and the headless drag loop.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "plat/dnd.h"

namespace {

UINT ViewFormat() { return plat::RegisterClipboardFormat(L"20E4088A92C4421e9F338680C623884D"); }

TEST(DragData, CarriesEveryFormatInOfferOrder) {
    plat::DragData d;
    int view = 0;
    const std::vector<uint8_t> payload = plat::MakeLocalObjectPayload(&view);
    EXPECT_TRUE(d.SetData(ViewFormat(), payload.data(), payload.size()));
    EXPECT_TRUE(d.SetText(CF_TEXT, L"dragged \u00e9"));
    EXPECT_TRUE(d.SetFiles({L"/a/b.txt"}));
    // A negative biHeight makes the DIB top-down, so its single pixel sits at bits[0] and its four
    // bytes can be written here and compared directly after GetBitmap.
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = -1;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    ASSERT_NE(bmp, nullptr);
    // An arbitrary pixel value, checked byte for byte after GetBitmap, so the bitmap's bits must
    // come back unchanged.
    const uint32_t px = 0x80402010u;
    std::memcpy(bits, &px, 4);
    EXPECT_TRUE(d.SetBitmap(bmp));
    DeleteObject(bmp);  // the caller keeps its own bitmap

    // Text set as CF_TEXT is listed as CF_UNICODETEXT, and the bitmap as CF_BITMAP. Has still
    // answers true for CF_TEXT and CF_DIB, so those forms are served without being listed.
    EXPECT_EQ(d.Formats(), (std::vector<UINT>{ViewFormat(), CF_UNICODETEXT, CF_HDROP, CF_BITMAP}));
    EXPECT_TRUE(d.Has(CF_TEXT));
    EXPECT_TRUE(d.Has(CF_DIB));
    EXPECT_EQ(d.GetText(CF_UNICODETEXT), L"dragged \u00e9");
    EXPECT_EQ(d.GetFiles(), std::vector<std::wstring>{L"/a/b.txt"});
    // GetBitmap hands out a new bitmap that the caller owns and deletes below.
    HBITMAP got = d.GetBitmap();
    ASSERT_NE(got, nullptr);
    BITMAP bm;
    GetObject(got, sizeof bm, &bm);
    EXPECT_EQ(std::memcmp(bm.bmBits, &px, 4), 0);
    DeleteObject(got);
    // The payload's bytes come back unchanged, and in the process that made them they resolve to
    // the same address.
    std::optional<std::vector<uint8_t>> back = d.GetData(ViewFormat());
    ASSERT_TRUE(back);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(*back), &view);

    // A format offered again keeps its first data; copies are independent.
    EXPECT_TRUE(d.SetText(CF_UNICODETEXT, L"second"));
    // SetText reports success for the repeated format, but the text read back is still the first.
    EXPECT_EQ(d.GetText(CF_UNICODETEXT), L"dragged \u00e9");
    plat::DragData copy = d;
    EXPECT_EQ(copy.Formats(), d.Formats());
    // Reading the copy as CF_TEXT still yields the Unicode string, so the copy serves the
    // converted form too.
    EXPECT_EQ(copy.GetText(CF_TEXT), L"dragged \u00e9");

    // What the clipboard refuses, a drag refuses.
    EXPECT_FALSE(d.SetFiles({L"relative"}));
    EXPECT_FALSE(d.SetData(0xFFFF, "x", 1));
    EXPECT_FALSE(d.SetText(CF_HDROP, L"x"));
    // GetData gives no raw bytes for the text format even though text is present; text is read
    // with GetText.
    EXPECT_EQ(d.GetData(CF_UNICODETEXT), std::nullopt);
    // Drops the registration made for view before view leaves scope.
    plat::ForgetLocalObject(&view);
}

// Records every call and answers with the effect it was given.
class RecordingTarget : public plat::DropTarget {
public:
    // Every callback returns answer unchanged, so a test sets it to decide what this target
    // accepts. log must point at a stream before any drag reaches the target.
    explicit RecordingTarget(std::string name, DWORD answer = DROPEFFECT_COPY) : answer(answer), name_(std::move(name)) {}
    DWORD DragEnter(const plat::DragData& d, DWORD, POINT p, DWORD) override {
        Log("enter", p);
        // The fixture sets its text as CF_UNICODETEXT, so reading CF_TEXT here also checks that
        // the converted form reaches DragEnter.
        entered = d.GetText(CF_TEXT).value_or(L"");
        return answer;
    }
    DWORD DragOver(DWORD, POINT p, DWORD) override {
        Log("over", p);
        return answer;
    }
    // Logged without a point, which is how the expected strings tell a leave from the other calls.
    void DragLeave() override { (*log) << name_ << ":leave "; }
    DWORD Drop(const plat::DragData& d, DWORD, POINT p, DWORD) override {
        Log("drop", p);
        dropped = d.GetText(CF_TEXT).value_or(L"");
        return answer;
    }
    std::ostringstream* log = nullptr;
    std::wstring entered, dropped;
    DWORD answer;

private:
    void Log(const char* what, POINT p) { (*log) << name_ << ":" << what << "(" << p.x << "," << p.y << ") "; }
    std::string name_;
};

// Escape cancels; letting go of the left button drops.
class ButtonSource : public plat::DropSource {
public:
    // Escape is checked first, so pressing it with the button still down cancels rather than
    // continues.
    Step QueryContinueDrag(bool escape, DWORD keyState) override {
        if (escape) return Step::Cancel;
        if (!(keyState & MK_LBUTTON)) return Step::Drop;
        return Step::Continue;
    }
    // Collects the effect given at each step, in order.
    void GiveFeedback(DWORD effect) override { feedback.push_back(effect); }
    std::vector<DWORD> feedback;
};

class Drag : public testing::Test {
protected:
    // Both targets write to one log, so the expected strings show the order of calls across
    // windows. The data offers only Unicode text.
    void SetUp() override {
        for (RecordingTarget* t : {&a, &b}) t->log = &log;
        ASSERT_TRUE(plat::RegisterDragDrop(wa, &a));
        ASSERT_TRUE(plat::RegisterDragDrop(wb, &b));
        data.SetText(CF_UNICODETEXT, L"payload");
    }
    void TearDown() override {
        plat::RevokeDragDrop(wa);
        plat::RevokeDragDrop(wb);
    }
    // Queues the scripted inputs first, because DoDragDrop takes them as its input. allowed
    // defaults to copy only.
    plat::DragOutcome Run(std::vector<plat::headless::DragInput> steps, DWORD allowed = DROPEFFECT_COPY) {
        plat::headless::QueueDragInput(std::move(steps));
        return plat::DoDragDrop(data, source, allowed);
    }
    // Keys default to the left button held. Passing 0 releases it, which ButtonSource turns into a
    // drop at that point.
    static plat::headless::DragInput At(HWND w, int32_t x, int32_t y, DWORD keys = MK_LBUTTON) {
        return {w, POINT{x, y}, keys, false};
    }

    // Plain handle values. unregistered is never given a target, so moving over it is moving over
    // nothing.
    const HWND wa{11}, wb{12}, unregistered{13};
    std::ostringstream log;
    RecordingTarget a{"A"}, b{"B"};
    ButtonSource source;
    plat::DragData data;
};

TEST_F(Drag, TargetsHearEnterOverLeaveAndTheDrop) {
    // Six steps: two over A, one over nothing (A hears leave), two over B (enter, then over), and
    // a release over B that drops there with no over call.
    const plat::DragOutcome out =
        Run({At(wa, 1, 1), At(wa, 2, 2), At(unregistered, 3, 3), At(wb, 4, 4), At(wb, 5, 5), At(wb, 5, 5, 0)});
    EXPECT_EQ(out.result, plat::DragResult::Dropped);
    EXPECT_EQ(out.effect, DROPEFFECT_COPY);
    EXPECT_EQ(log.str(), "A:enter(1,1) A:over(2,2) A:leave B:enter(4,4) B:over(5,5) B:drop(5,5) ");
    EXPECT_EQ(a.entered, L"payload");
    EXPECT_EQ(b.dropped, L"payload");
    // One feedback per step except the release: copy (1) twice over A, none (0) over the
    // unregistered window, then copy twice over B.
    EXPECT_EQ(source.feedback, (std::vector<DWORD>{1, 1, 0, 1, 1}));
}

TEST_F(Drag, EscapeCancelsAndTheTargetHearsItLeave) {
    plat::headless::DragInput esc = At(wa, 2, 2);
    esc.escape = true;
    // The escape step arrives over A at (2,2), yet A gets no over call. The cancel is decided
    // before the move is delivered, and A only hears leave.
    const plat::DragOutcome out = Run({At(wa, 1, 1), esc});
    EXPECT_EQ(out.result, plat::DragResult::Cancelled);
    EXPECT_EQ(out.effect, DROPEFFECT_NONE);
    EXPECT_EQ(log.str(), "A:enter(1,1) A:leave ");
    EXPECT_EQ(a.dropped, L"");
}

TEST_F(Drag, DroppingWhereNothingIsAcceptedDeliversNothing) {
    struct Case {
        const char* name;
        DWORD answer;
        HWND at;
        const char* log;
    } cases[] = {
        {"target refuses", DROPEFFECT_NONE, HWND(11), "A:enter(1,1) A:leave "},
        {"no target", DROPEFFECT_COPY, HWND(13), ""},
    };
    // A refusing target still gets enter, and then leave instead of drop. Over an unregistered
    // window nothing is called at all. Either way the loop ends as Dropped, with effect none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's log is shared across cases, so it is cleared for each one.
        log.str("");
        a.answer = c.answer;
        const plat::DragOutcome out = Run({At(c.at, 1, 1), At(c.at, 1, 1, 0)});
        EXPECT_EQ(out.result, plat::DragResult::Dropped);
        EXPECT_EQ(out.effect, DROPEFFECT_NONE);
        EXPECT_EQ(log.str(), c.log);
    }
}

TEST_F(Drag, EffectsAreLimitedToWhatTheSourceAllows) {
    // The target's answer is masked by the allowed effects. Copy|move with only copy allowed gives
    // copy, while move alone leaves nothing and yields none.
    a.answer = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    plat::DragOutcome out = Run({At(wa, 1, 1), At(wa, 1, 1, 0)}, DROPEFFECT_COPY);
    EXPECT_EQ(out.effect, DROPEFFECT_COPY);
    a.answer = DROPEFFECT_MOVE;
    out = Run({At(wa, 1, 1), At(wa, 1, 1, 0)}, DROPEFFECT_COPY);
    EXPECT_EQ(out.effect, DROPEFFECT_NONE) << "a move the source does not allow is no drop";
}

TEST_F(Drag, ADragWithoutFurtherInputIsCancelled) {
    // The script ends with the button still down. Running out of input counts as a cancel, and the
    // target is told to leave.
    const plat::DragOutcome out = Run({At(wa, 1, 1)});
    EXPECT_EQ(out.result, plat::DragResult::Cancelled);
    EXPECT_EQ(log.str(), "A:enter(1,1) A:leave ");
}

TEST_F(Drag, OneTargetPerWindow) {
    RecordingTarget other("C");
    // Registration refuses a second target for a window, a null window and a null target. Revoking
    // succeeds once, and after it the window takes a new target.
    EXPECT_FALSE(plat::RegisterDragDrop(wa, &other));
    EXPECT_FALSE(plat::RegisterDragDrop(HWND(), &other));
    EXPECT_FALSE(plat::RegisterDragDrop(HWND(20), nullptr));
    EXPECT_TRUE(plat::RevokeDragDrop(wa));
    EXPECT_FALSE(plat::RevokeDragDrop(wa));
    EXPECT_TRUE(plat::RegisterDragDrop(wa, &other));
    other.log = &log;
    // The release comes at the enter point, so C gets no over before its drop.
    Run({At(wa, 1, 1), At(wa, 1, 1, 0)});
    EXPECT_EQ(log.str(), "C:enter(1,1) C:drop(1,1) ");
    plat::RevokeDragDrop(wa);
}

TEST_F(Drag, ATargetRevokedDuringTheDragHearsNothingMore) {
    // A revokes itself on its first move (its window went away); the drag
    // then leaves it and drops on it without calling it again.
    class Revoking : public RecordingTarget {
    public:
        Revoking(HWND w) : RecordingTarget("R"), window(w) {}
        // Revokes its own window before logging, so this over is still recorded, but the loop must
        // not call this target again after it returns.
        DWORD DragOver(DWORD k, POINT p, DWORD a) override {
            plat::RevokeDragDrop(window);
            return RecordingTarget::DragOver(k, p, a);
        }
        HWND window;
    };
    // A window takes only one target, so the fixture's A is removed from wa first.
    plat::RevokeDragDrop(wa);
    Revoking r(wa);
    r.log = &log;
    ASSERT_TRUE(plat::RegisterDragDrop(wa, &r));
    // The release over wa comes after the revoke, so R hears neither leave nor drop. With no
    // target the effect is none, though the result is Dropped.
    plat::DragOutcome out = Run({At(wa, 1, 1), At(wa, 2, 2), At(wa, 3, 3, 0)});
    EXPECT_EQ(out.result, plat::DragResult::Dropped);
    EXPECT_EQ(out.effect, DROPEFFECT_NONE);
    EXPECT_EQ(log.str(), "R:enter(1,1) R:over(2,2) ");

    // Revoked between moves, then dropped on: no leave, no drop.
    log.str("");
    // R revoked itself in the first run, so it is registered again.
    ASSERT_TRUE(plat::RegisterDragDrop(wa, &r));
    out = Run({At(wa, 1, 1), At(wa, 2, 2), At(wb, 3, 3), At(wb, 3, 3, 0)});
    EXPECT_EQ(log.str(), "R:enter(1,1) R:over(2,2) B:enter(3,3) B:drop(3,3) ");
    // The effect comes from B's copy answer, since B took the drop.
    EXPECT_EQ(out.effect, DROPEFFECT_COPY);
}

TEST(DragTargets, FormatsTravelUnderTheDesktopsNames) {
    // DragTargetsOf gives the desktop names a format is offered under, and an empty list means the
    // format is not sent at all. CF_TEXT and CF_UNICODETEXT share one list, led by UTF-8 plain
    // text.
    EXPECT_EQ(plat::DragTargetsOf(CF_TEXT), plat::DragTargetsOf(CF_UNICODETEXT));
    EXPECT_EQ(plat::DragTargetsOf(CF_UNICODETEXT).front(), "text/plain;charset=utf-8");
    EXPECT_EQ(plat::DragTargetsOf(CF_HDROP), std::vector<std::string>{"text/uri-list"});
    EXPECT_EQ(plat::DragTargetsOf(CF_DIB), std::vector<std::string>{"image/png"});
    EXPECT_EQ(plat::DragTargetsOf(plat::RegisterClipboardFormat(plat::kHtmlClipboardFormatName)),
              std::vector<std::string>{"text/html"});
    // A registered format travels under a fixed application prefix followed by its registered
    // name, unchanged.
    EXPECT_EQ(plat::DragTargetsOf(ViewFormat()),
              std::vector<std::string>{"application/x-velour-format.20E4088A92C4421e9F338680C623884D"});
    // The drop-effect format, an unknown number and a standard format with no mapping all get no
    // names.
    EXPECT_TRUE(plat::DragTargetsOf(plat::RegisterClipboardFormat(plat::kDropEffectClipboardFormatName)).empty());
    EXPECT_TRUE(plat::DragTargetsOf(0xFFFF).empty());
    EXPECT_TRUE(plat::DragTargetsOf(3).empty());
}

}  // namespace

// The drag's data object: entries, lookups, copies, the view payload, and
// the drag loop that carries it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/clipboard.h"
#include "plat/dnd.h"
#include "velourui/DataObject.h"
#include "velourui/DropSource.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/VelourView.h"

namespace UI {
namespace {

// Owns one reference to a data object.
struct DataObjectRef {
    // Holds the one reference a new data object starts with, so the destructor's single Release
    // frees it unless a test took more references.
    CDataObject* p = new CDataObject();
    ~DataObjectRef() { p->Release(); }
    CDataObject* operator->() const { return p; }
};

// Sets only the format, medium mask and aspect, the three fields the lookups below vary.
FORMATETC Format(UINT cf, DWORD tymed = TYMED_HGLOBAL, DWORD aspect = DVASPECT_CONTENT) {
    FORMATETC f;
    f.cfFormat = cf;
    f.tymed = tymed;
    f.dwAspect = aspect;
    return f;
}

// The block is fixed, zero-filled and exactly as long as the bytes, with no terminator added, so a
// caller that needs one appends it, as the drag test does.
STGMEDIUM Block(const std::string& bytes) {
    STGMEDIUM m;
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = GlobalAlloc(GPTR, bytes.size());
    std::memcpy(GlobalLock(m.hGlobal), bytes.data(), bytes.size());
    return m;
}

// Reads the whole block by its allocated size, so a block made from "first" yields exactly those
// five characters.
std::string BytesOf(const STGMEDIUM& m) {
    return std::string(static_cast<const char*>(GlobalLock(m.hGlobal)), GlobalSize(m.hGlobal));
}

UINT ViewFormat() { return CVelourUIHelper::GetViewClipboardFormat(); }

// The checks run in a fixed order, aspect first, then medium, then format: a held format under the
// icon aspect fails on aspect, and text asked as a stream fails on the medium before its format is
// looked at.
TEST(DataObject, QueryGetDataAnswersByAspectThenMediumThenFormat) {
    CVelourView view;
    DataObjectRef data;
    ASSERT_TRUE(data->SetView(&view));
    struct Case {
        const char* name;
        FORMATETC format;
        HRESULT expected;
    } cases[] = {
        {"held format", Format(ViewFormat()), S_OK},
        {"held format among other media", Format(ViewFormat(), TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
        {"text, same medium", Format(CF_UNICODETEXT), DV_E_CLIPFORMAT},
        {"stream only", Format(ViewFormat(), TYMED_ISTREAM), DV_E_TYMED},
        {"text as stream", Format(CF_UNICODETEXT, TYMED_ISTREAM), DV_E_TYMED},
        {"icon aspect", Format(ViewFormat(), TYMED_HGLOBAL, DVASPECT_ICON), DV_E_DVASPECT},
    };
    for (Case& c : cases) EXPECT_EQ(data->QueryGetData(&c.format), c.expected) << c.name;
    EXPECT_EQ(data->QueryGetData(nullptr), E_INVALIDARG);

    // With nothing stored, no entry matches the medium, so even a plain text query fails on the
    // medium.
    DataObjectRef empty;
    FORMATETC any = Format(CF_TEXT);
    EXPECT_EQ(empty->QueryGetData(&any), DV_E_TYMED);
}

// TRUE hands the first block to the object; FALSE makes it copy the second, so that block is still
// the test's to free.
TEST(DataObject, GetDataCopiesTheFirstEntryOfAFormat) {
    DataObjectRef data;
    FORMATETC f = Format(0xC321);
    STGMEDIUM first = Block("first");
    STGMEDIUM second = Block("second");
    ASSERT_EQ(data->SetData(&f, &first, TRUE), S_OK);   // taken over
    ASSERT_EQ(data->SetData(&f, &second, FALSE), S_OK);  // copied: ours to free
    ReleaseStgMedium(&second);

    STGMEDIUM out;
    // Both entries share one format, and the one stored first is the one returned.
    ASSERT_EQ(data->GetData(&f, &out), S_OK);
    EXPECT_EQ(out.tymed, TYMED_HGLOBAL);
    EXPECT_EQ(BytesOf(out), "first");
    EXPECT_EQ(out.pUnkForRelease, nullptr);
    // The caller's copy is its own.
    static_cast<char*>(GlobalLock(out.hGlobal))[0] = 'X';
    ReleaseStgMedium(&out);
    ASSERT_EQ(data->GetData(&f, &out), S_OK);
    EXPECT_EQ(BytesOf(out), "first");
    ReleaseStgMedium(&out);

    // Unlike QueryGetData, GetData gives the same error for a wrong format, aspect or medium.
    FORMATETC other = Format(0xC322);
    EXPECT_EQ(data->GetData(&other, &out), DV_E_FORMATETC);
    FORMATETC wrongAspect = Format(0xC321, TYMED_HGLOBAL, DVASPECT_THUMBNAIL);
    EXPECT_EQ(data->GetData(&wrongAspect, &out), DV_E_FORMATETC);
    FORMATETC wrongMedium = Format(0xC321, TYMED_GDI);
    EXPECT_EQ(data->GetData(&wrongMedium, &out), DV_E_FORMATETC);
    EXPECT_EQ(data->GetData(nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(data->GetData(&f, nullptr), E_INVALIDARG);
}

// The format asks for a GDI medium but the block is global memory, so the object refuses it and
// the block stays the test's to free.
TEST(DataObject, SetDataRefusesAMediumOfAnotherKind) {
    DataObjectRef data;
    FORMATETC f = Format(0xC321, TYMED_GDI);
    STGMEDIUM m = Block("x");
    EXPECT_EQ(data->SetData(&f, &m, TRUE), E_FAIL);
    EXPECT_EQ(data->SetData(nullptr, &m, TRUE), E_INVALIDARG);
    EXPECT_EQ(data->SetData(&f, nullptr, TRUE), E_INVALIDARG);
    ReleaseStgMedium(&m);
    FORMATETC asked = Format(0xC321, TYMED_GDI | TYMED_HGLOBAL);
    // Asking for either medium finds no entry, which proves the refused block was not kept.
    EXPECT_EQ(data->QueryGetData(&asked), DV_E_TYMED);  // nothing was stored
}

TEST(DataObject, EnumeratesTheFormatsItCanDeliver) {
    CVelourView view;
    DataObjectRef data;
    ASSERT_TRUE(data->SetView(&view));
    FORMATETC f = Format(0xC321);
    STGMEDIUM m = Block("x");
    ASSERT_EQ(data->SetData(&f, &m, TRUE), S_OK);

    IEnumFORMATETC* e = nullptr;
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &e), S_OK);
    ASSERT_NE(e, nullptr);
    FORMATETC got[4];
    ULONG fetched = 0;
    // Four are asked for and only two exist, so Next reports the shortfall with S_FALSE.
    EXPECT_EQ(e->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    // The view payload is listed first, then the stored entries in the order they were set.
    EXPECT_EQ(got[0].cfFormat, ViewFormat());
    EXPECT_EQ(got[1].cfFormat, 0xC321u);
    // Every format listed is one GetData delivers.
    for (ULONG i = 0; i < fetched; ++i) EXPECT_EQ(data->QueryGetData(&got[i]), S_OK);
    e->Release();

    // Starts as a non-null pointer so the test can see it cleared when the direction is refused.
    IEnumFORMATETC* none = reinterpret_cast<IEnumFORMATETC*>(&f);
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &none), E_NOTIMPL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, nullptr), E_INVALIDARG);
}

TEST(DataObject, ViewPayloadNamesTheViewOnlyWhileTheDragLasts) {
    CVelourView view;
    // A raw pointer rather than DataObjectRef, so the test controls every Release and can watch
    // the count reach zero.
    auto* data = new CDataObject();
    EXPECT_FALSE(data->SetView(nullptr));
    ASSERT_TRUE(data->SetView(&view));
    FORMATETC f = Format(ViewFormat());
    STGMEDIUM out;
    ASSERT_EQ(data->GetData(&f, &out), S_OK);
    const std::string payload = BytesOf(out);
    ReleaseStgMedium(&out);
    // Not an address: a token that resolves in this process only.
    EXPECT_NE(payload.size(), sizeof(void*));
    EXPECT_EQ(plat::ResolveLocalObjectPayload(payload.data(), payload.size()), &view);

    void* asked = nullptr;
    // A successful QueryInterface adds a reference, so the count goes from one to two and two
    // releases are needed below.
    EXPECT_EQ(data->QueryInterface(IID_IDataObject, &asked), S_OK);
    EXPECT_EQ(asked, static_cast<IDataObject*>(data));
    EXPECT_EQ(data->QueryInterface(IID_IDropTarget, &asked), E_NOINTERFACE);
    EXPECT_EQ(asked, nullptr);
    EXPECT_EQ(data->Release(), 1u);
    EXPECT_EQ(data->Release(), 0u);  // deleted
    // Once the object is deleted, the same payload no longer resolves to the view.
    EXPECT_EQ(plat::ResolveLocalObjectPayload(payload.data(), payload.size()), nullptr);
}

TEST(GlobalBlocks, RefuseHandlesThatAreNotLiveBlocks) {
    // GPTR blocks start zero-filled, which the three-byte check below relies on.
    HGLOBAL block = GlobalAlloc(GPTR, 3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 3u);
    EXPECT_EQ(std::string(static_cast<char*>(GlobalLock(block)), 3), std::string(3, '\0'));
    // GlobalFree returns null on success and gives back the handle it could not free.
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    // An address inside a stack array is not a live block, so every call below refuses it.
    char notABlock[64] = {};
    EXPECT_EQ(GlobalLock(notABlock + 32), nullptr);
    EXPECT_EQ(GlobalFree(notABlock + 32), notABlock + 32);
    EXPECT_EQ(OleDuplicateData(notABlock + 32, 0xC321, TYMED_HGLOBAL, 0), nullptr);
}

// ---------------------------------------------------------------------------
// The drag loop

class FakeSource : public IDropSource {
public:
    // Lives on the stack, so reference counting returns fixed values and never deletes.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Escape cancels the drag; otherwise a held left button continues it and a released one drops.
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
        ++asked;
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override {
        feedback.push_back(effect);
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
    int asked = 0;
    std::vector<DWORD> feedback;
};

// Offers copy or move at every step, keeps the formats seen on entry and copies the data it is
// dropped.
class CapturingTarget : public plat::DropTarget {
public:
    DWORD DragEnter(const plat::DragData& d, DWORD, POINT, DWORD) override {
        formats = d.Formats();
        return DROPEFFECT_COPY | DROPEFFECT_MOVE;
    }
    DWORD DragOver(DWORD, POINT, DWORD) override { return DROPEFFECT_COPY | DROPEFFECT_MOVE; }
    void DragLeave() override { ++leaves; }
    DWORD Drop(const plat::DragData& d, DWORD, POINT, DWORD) override {
        dropped = d;
        ++drops;
        return DROPEFFECT_COPY | DROPEFFECT_MOVE;
    }
    std::vector<UINT> formats;
    plat::DragData dropped;
    int drops = 0;
    int leaves = 0;
};

struct DragLoop : ::testing::Test {
    const HWND window{0x7D01};
    CapturingTarget target;
    // Every drag input below targets this handle, so the target must be registered before the loop
    // runs.
    void SetUp() override { ASSERT_TRUE(plat::RegisterDragDrop(window, &target)); }
    void TearDown() override { plat::RevokeDragDrop(window); }
    // Builds one queued input at (x, 5) in the registered window, with the left button held unless
    // told otherwise.
    plat::headless::DragInput At(int32_t x, DWORD keys = MK_LBUTTON, bool escape = false) {
        return {window, POINT{x, 5}, keys, escape};
    }
};

TEST_F(DragLoop, ReleasingTheButtonDropsWhatTheObjectHolds) {
    CVelourView view;
    DataObjectRef data;
    ASSERT_TRUE(data->SetView(&view));
    FORMATETC text = Format(CF_TEXT);
    // The block holds UTF-8 bytes and an explicit terminator, since Block adds none.
    STGMEDIUM utf8 = Block(std::string("caf\xc3\xa9") + '\0');
    ASSERT_EQ(data->SetData(&text, &utf8, TRUE), S_OK);

    FakeSource source;
    // Two moves with the button held, then a release: QueryContinueDrag runs three times, and
    // feedback comes only for the two moves that continue the drag.
    plat::headless::QueueDragInput({At(1), At(2), At(2, 0)});
    DWORD effect = 77;
    EXPECT_EQ(DoDragDrop(data.p, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_DROP);
    // The target offers copy or move and the source allows only copy, so copy is what remains.
    EXPECT_EQ(effect, DROPEFFECT_COPY);  // limited to what the source allows
    EXPECT_EQ(source.asked, 3);
    EXPECT_EQ(source.feedback, (std::vector<DWORD>{DROPEFFECT_COPY, DROPEFFECT_COPY}));
    ASSERT_EQ(target.drops, 1);
    // The stored CF_TEXT entry reaches the target as Unicode text next to the view payload.
    EXPECT_EQ(target.formats, (std::vector<UINT>{ViewFormat(), CF_UNICODETEXT}));
    EXPECT_EQ(target.dropped.GetText(CF_TEXT), L"caf\u00e9");
    std::optional<std::vector<uint8_t>> payload = target.dropped.GetData(ViewFormat());
    ASSERT_TRUE(payload);
    EXPECT_EQ(plat::ResolveLocalObjectPayload(*payload), &view);
}

TEST_F(DragLoop, EscapeCancels) {
    DataObjectRef data;
    FakeSource source;
    // Escape on the second input ends the drag, so the target is left once and never dropped on.
    plat::headless::QueueDragInput({At(1), At(2, MK_LBUTTON, true)});
    DWORD effect = 77;
    EXPECT_EQ(DoDragDrop(data.p, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(target.drops, 0);
    EXPECT_EQ(target.leaves, 1);
}

TEST_F(DragLoop, RefusesMissingArguments) {
    DataObjectRef data;
    FakeSource source;
    DWORD effect = 0;
    EXPECT_EQ(DoDragDrop(nullptr, &source, DROPEFFECT_COPY, &effect), E_INVALIDARG);
    EXPECT_EQ(DoDragDrop(data.p, nullptr, DROPEFFECT_COPY, &effect), E_INVALIDARG);
    EXPECT_EQ(DoDragDrop(data.p, &source, DROPEFFECT_COPY, nullptr), E_INVALIDARG);
    // Each missing argument is refused before the source is consulted.
    EXPECT_EQ(source.asked, 0);
}

}  // namespace
}  // namespace UI

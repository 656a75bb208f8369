/*
 * Tests the clipboard helpers of CVelourUIHelper against a headless clipboard: text and the
 * registered XML and view formats, images, copied or dropped file lists, and image paths derived
 * from the clipboard. Each test starts from an emptied fake clipboard and gets its own folder,
 * named with a fresh GUID, under the test root; both are cleared again afterwards. PlaceFiles and
 * PlaceHtml write through the plat clipboard calls directly. The helper's reading side is
 * therefore tested on data it did not place itself.
 */
#include <memory>
#include <set>

#include "image_fixture.h"
#include "plat/clipboard.h"
#include "plat/clipboard_headless.h"
#include "plat/dnd.h"
#include "plat/image.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "system_fixture.h"
#include "velourui/VelourUIHelper.h"

namespace velour_test {
namespace {

using UI::CVelourUIHelper;
namespace fs = std::filesystem;

class ClipboardTest : public SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        // Reset before and after, so that one test's clipboard contents do not reach the next.
        headless::ResetClipboard();
        m_folder = Root() / ("clip-" + plat::WideToUtf8(CVelourUIHelper::CreateGuidString()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        headless::ResetClipboard();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        SystemTest::TearDown();
    }
    std::wstring File(const std::string& name, const std::string& bytes) {
        WriteBytes(m_folder / name, bytes);
        return (m_folder / name).wstring();
    }
    void PlaceFiles(const std::vector<std::wstring>& files, DWORD effect) {
        // An ASSERT inside a void helper returns only from the helper; the calling test keeps
        // running.
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        plat::EmptyClipboard();
        plat::SetClipboardFiles(files, effect);
        plat::CloseClipboard();
    }
    void PlaceHtml() {
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        const std::string html = "<img src=\"x.png\">";
        plat::SetClipboardData(CVelourUIHelper::GetHTMLClipboardFormat(), html.data(), html.size());
        plat::CloseClipboard();
    }

    fs::path m_folder;
};

TEST_F(ClipboardTest, FormatNumbersAreRegisteredOnce) {
    // The three formats are looked up by their fixed registration names, and repeated calls return
    // the same number.
    const UINT xml = CVelourUIHelper::GetXMLClipboardFormat();
    const UINT view = CVelourUIHelper::GetViewClipboardFormat();
    const UINT html = CVelourUIHelper::GetHTMLClipboardFormat();
    EXPECT_EQ(xml, plat::FindClipboardFormat(L"3B7591AC4A9641888F4DDBCB4A57C07E"));
    EXPECT_EQ(view, plat::FindClipboardFormat(L"20E4088A92C4421e9F338680C623884D"));
    EXPECT_EQ(html, plat::FindClipboardFormat(L"HTML Format"));
    EXPECT_EQ(CVelourUIHelper::GetXMLClipboardFormat(), xml);
    EXPECT_GE(CVelourUIHelper::GetXMLClipboardFormat(), 0xC000u);
    EXPECT_NE(CVelourUIHelper::GetXMLClipboardFormat(), CVelourUIHelper::GetViewClipboardFormat());
}

TEST_F(ClipboardTest, TextAndXmlRoundTripSideBySide) {
    HWND owner = MakeWindow(0, 0, 10, 10);
    const std::wstring text = L"line 1\r\nzweite Zeile \u4e2d\u6587 \U0001F600";
    // Passing TRUE empties the clipboard before placing the text; the given window becomes the
    // owner.
    CVelourUIHelper::SetTextToClipboard(text, owner, TRUE);
    EXPECT_EQ(plat::GetClipboardOwner(), owner);
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), text);
    // With only text placed, the XML read gives empty text.
    EXPECT_EQ(CVelourUIHelper::GetXMLFromClipboard(), L"");

    // Without emptying the XML joins the text.
    CVelourUIHelper::SetXMLToClipboard(L"<Edit><Text>a</Text></Edit>", owner, FALSE);
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), text);
    EXPECT_EQ(CVelourUIHelper::GetXMLFromClipboard(), L"<Edit><Text>a</Text></Edit>");

    // Emptying first drops the text.
    CVelourUIHelper::SetXMLToClipboard(L"<Edit/>", owner, TRUE);
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"");
    EXPECT_EQ(CVelourUIHelper::GetXMLFromClipboard(), L"<Edit/>");
}

TEST_F(ClipboardTest, EmptyTextIsPlacedAsAnEmptyString) {
    // Empty text still puts a Unicode text format on the clipboard.
    CVelourUIHelper::SetTextToClipboard(L"", HWND(), TRUE);
    EXPECT_TRUE(plat::IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"");
}

TEST_F(ClipboardTest, AClipboardHeldElsewhereReadsEmptyAndTakesNothing) {
    CVelourUIHelper::SetTextToClipboard(L"kept", HWND(), TRUE);
    // While another program holds the clipboard, writes are dropped and reads give their empty
    // results. The file read returns 0 although the list already holds one name. After the hold
    // ends, the earlier text is still there.
    headless::SetClipboardHeldElsewhere(true);
    CVelourUIHelper::SetTextToClipboard(L"lost", HWND(), TRUE);
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"");
    std::vector<std::wstring> files{L"/earlier"};
    EXPECT_EQ(CVelourUIHelper::GetFileFromClipboard(files), 0);
    EXPECT_EQ(CVelourUIHelper::GetBitmapFromClipboard(), nullptr);
    headless::SetClipboardHeldElsewhere(false);
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"kept");
}

TEST_F(ClipboardTest, ImageIsPlacedOverWhiteAndReadBackAsTheCallersCopy) {
    // Left half opaque blue, right half fully transparent.
    plat::Image picture(4, 2);
    {
        plat::Graphics g(&picture);
        g.FillRectangle(plat::SolidBrush(plat::Color(255, 0, 0, 255)), plat::Rect{0, 0, 2, 2});
    }
    const std::wstring path = (m_folder / "half.png").wstring();
    ASSERT_EQ(picture.Save(path, plat::ImageFormat::Png), plat::Status::Ok);

    // The transparent half comes back opaque white, so the image is drawn over white before it is
    // placed.
    CVelourUIHelper::SetImageToClipboard(path, HWND(), TRUE);
    // Each read gives a new bitmap that the caller must delete; a second read after deleting the
    // first still succeeds.
    HBITMAP first = CVelourUIHelper::GetBitmapFromClipboard();
    ASSERT_NE(first, nullptr);
    auto image = plat::Image::FromHBITMAP(first);
    ASSERT_EQ(image->GetWidth(), 4);
    EXPECT_EQ(image->GetPixel(0, 0).GetValue(), plat::Color(255, 0, 0, 255).GetValue());
    EXPECT_EQ(image->GetPixel(3, 1).GetValue(), plat::Color(255, 255, 255, 255).GetValue());
    ::DeleteObject(first);  // the caller's: the clipboard still has its own
    HBITMAP second = CVelourUIHelper::GetBitmapFromClipboard();
    EXPECT_NE(second, nullptr);
    ::DeleteObject(second);
}

TEST_F(ClipboardTest, ANonImageFileEmptiesTheClipboardAndPlacesNothing) {
    CVelourUIHelper::SetTextToClipboard(L"before", HWND(), TRUE);
    // With TRUE the clipboard is emptied even though the file is not an image; with FALSE the
    // earlier text survives.
    CVelourUIHelper::SetImageToClipboard(File("notes.txt", "plain text"), HWND(), TRUE);
    EXPECT_TRUE(headless::GetClipboardFormats().empty());
    CVelourUIHelper::SetTextToClipboard(L"again", HWND(), TRUE);
    CVelourUIHelper::SetImageToClipboard(File("notes.txt", "plain text"), HWND(), FALSE);
    EXPECT_EQ(CVelourUIHelper::GetTextFromClipboard(), L"again");
}

TEST_F(ClipboardTest, CopiedFilesAreTakenUpToTwentyAndCutFilesNot) {
    std::vector<std::wstring> names;
    for (int i = 0; i < 25; ++i) names.push_back(L"/data/file" + std::to_wstring(i) + L".txt");
    PlaceFiles(names, DROPEFFECT_COPY);
    std::vector<std::wstring> files{L"/earlier"};
    // The return is the list's total size after appending, not the number added: one earlier name
    // plus the first 20 of 25 gives 21. A cut list appends nothing and returns the existing 3. A
    // clipboard with no file list returns 0 even though the list holds a name.
    EXPECT_EQ(CVelourUIHelper::GetFileFromClipboard(files), 21);
    ASSERT_EQ(files.size(), 21u);
    EXPECT_EQ(files[1], L"/data/file0.txt");
    EXPECT_EQ(files[20], L"/data/file19.txt");

    PlaceFiles({L"/data/a", L"/data/b"}, DROPEFFECT_MOVE);
    files = {L"/x", L"/y", L"/z"};
    EXPECT_EQ(CVelourUIHelper::GetFileFromClipboard(files), 3);
    EXPECT_EQ(files.size(), 3u);

    // No drop effect offered: a copy.
    PlaceFiles({L"/data/a"}, DROPEFFECT_NONE);
    files.clear();
    EXPECT_EQ(CVelourUIHelper::GetFileFromClipboard(files), 1);

    CVelourUIHelper::SetTextToClipboard(L"no files", HWND(), TRUE);
    EXPECT_EQ(CVelourUIHelper::GetFileFromClipboard(files), 0);
}

TEST_F(ClipboardTest, LongFileNamesAreKeptWhole) {
    // The 1 + 300 + 1 + 200 + 4 = 506 character path is returned in one piece.
    const std::wstring deep = L"/" + std::wstring(300, L'd') + L"/" + std::wstring(200, L'n') + L".txt";
    PlaceFiles({deep}, DROPEFFECT_COPY);
    std::vector<std::wstring> files;
    EXPECT_EQ(CVelourUIHelper::GetFileFromClipboard(files), 1);
    EXPECT_EQ(files, std::vector<std::wstring>{deep});
}

TEST_F(ClipboardTest, DroppedFilesAreListedAsCopiedWhateverTheClipboardSays) {
    PlaceFiles({L"/clip/a"}, DROPEFFECT_MOVE);
    plat::DragData drop;
    ASSERT_TRUE(drop.SetFiles({L"/drop/a.png", L"/drop/b.png"}));
    std::vector<std::wstring> files{L"/earlier"};
    // Files from drag data are appended whatever effect the clipboard offers; a null drag source
    // returns 0.
    EXPECT_EQ(CVelourUIHelper::GetFileFromClipboard(&drop, files), 3);
    EXPECT_EQ(files[2], L"/drop/b.png");
    EXPECT_EQ(CVelourUIHelper::GetFileFromClipboard(nullptr, files), 0);
}

TEST_F(ClipboardTest, ImagePathFromACopiedBitmapIsANewPrivatePng) {
    const std::wstring png = File("p.png", Png(3, 3, plat::Color(255, 10, 200, 30)));
    CVelourUIHelper::SetImageToClipboard(png, HWND(), TRUE);
    // Each read saves the clipboard bitmap as a new file in the user temp folder. The file is
    // named with 32 characters and no extension, but its first eight bytes are the PNG signature.
    const std::wstring first = CVelourUIHelper::GetImagePathFromClipboard();
    const std::wstring second = CVelourUIHelper::GetImagePathFromClipboard();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(CVelourUIHelper::GetFileDirectory(first) + L"/", plat::GetUserTempFolder());
    EXPECT_EQ(CVelourUIHelper::GetFileName(first).size(), 32u);
    EXPECT_EQ(CVelourUIHelper::GetFileExt(first), L"");
    EXPECT_EQ(ReadBytes(plat::WideToUtf8(first)).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The private folder is the user's alone.
    struct stat st {};
    // The folder must have mode 0700 and be owned by the running user.
    ASSERT_EQ(::stat(plat::WideToUtf8(plat::GetUserTempFolder()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST_F(ClipboardTest, ImagesMadeFromTheClipboardGoWhenTheProgramEnds) {
    const std::wstring png = File("p.png", Png(2, 2, plat::Color(255, 1, 2, 3)));
    const fs::path folder = plat::WideToUtf8(plat::GetUserTempFolder());  // made here, shared with the child
    auto names = [&] {
        std::set<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path());
        return out;
    };
    const std::set<fs::path> before = names();
    // The child makes an image file and exits; afterwards the parent finds no entry in the temp
    // folder that was not there before, so files made this way are removed when the program ends.
    EXPECT_EXIT(
        {
            CVelourUIHelper::SetImageToClipboard(png, HWND(), TRUE);
            const std::wstring made = CVelourUIHelper::GetImagePathFromClipboard();
            std::exit(!made.empty() && fs::exists(plat::WideToUtf8(made)) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child's image is gone (a forked child also drops what it inherited).
    for (const fs::path& left : names()) EXPECT_TRUE(before.count(left)) << left;
}

TEST_F(ClipboardTest, ImagePathFromAWebPageIsItsOneCopiedImageFile) {
    const std::wstring png = File("web.png", Png(2, 2, plat::Color(255, 1, 2, 3)));
    // A copied file list counts as the clipboard image only when HTML is present and there is
    // exactly one file that is an image; the returned path is that file's own, not a copy.
    PlaceFiles({png}, DROPEFFECT_COPY);
    PlaceHtml();
    EXPECT_EQ(CVelourUIHelper::GetImagePathFromClipboard(), png);

    // Not an image, or more than one file: nothing.
    PlaceFiles({File("notes.txt", "text")}, DROPEFFECT_COPY);
    PlaceHtml();
    EXPECT_EQ(CVelourUIHelper::GetImagePathFromClipboard(), L"");
    PlaceFiles({png, png}, DROPEFFECT_COPY);
    PlaceHtml();
    EXPECT_EQ(CVelourUIHelper::GetImagePathFromClipboard(), L"");
    // Without the HTML a copied file is not taken for the clipboard's image.
    PlaceFiles({png}, DROPEFFECT_COPY);
    EXPECT_EQ(CVelourUIHelper::GetImagePathFromClipboard(), L"");
}

}  // namespace
}  // namespace velour_test

// A message box layout for tests: the shipped one's ids and view classes,
// laid out more simply.
#pragma once

#include <string>

namespace velour_test {

// The text view, the hidden check box and the hidden edit view share one spot (left 70, bottom
// 120), and the buttons with ids 1 and 7 share another (right 20, bottom 20), so the code that
// fills the box must show only one of each group. The button with id 6 is placed from button 7
// through ToLeftOf, so it depends on that id. The buttons and the check box each hold a child text
// view that reuses id 100001.
inline const std::string kMessageBoxLayout =
    "<VelourDialog DefaultWidth=\"360\" DefaultHeight=\"200\" SysButton=\"CLOSE\">"
    "<VelourMessageIcon LayoutWidth=\"32\" LayoutHeight=\"32\" AlignParentLeft=\"24\" AlignParentTop=\"56\"/>"
    "<VelourTextView Id=\"100001\" LayoutWidth=\"270\" MaxWidth=\"270\" LayoutHeight=\"-1\" MultiLine=\"true\" "
    "AlignParentLeft=\"70\" AlignParentBottom=\"120\"/>"
    "<VelourCheckBox Id=\"100002\" Visible=\"false\" LayoutWidth=\"270\" LayoutHeight=\"20\" AlignParentLeft=\"70\" "
    "AlignParentBottom=\"120\"><VelourTextView Id=\"100001\" LayoutWidth=\"-2\" LayoutHeight=\"-2\"/></VelourCheckBox>"
    "<VelourEditView Id=\"100003\" Visible=\"false\" LayoutWidth=\"270\" LayoutHeight=\"30\" AlignParentLeft=\"70\" "
    "AlignParentBottom=\"120\"/>"
    "<VelourButton Id=\"1\" Visible=\"false\" LayoutWidth=\"80\" LayoutHeight=\"30\" AlignParentRight=\"20\" "
    "AlignParentBottom=\"20\"><VelourTextView Id=\"100001\" LayoutWidth=\"-2\" LayoutHeight=\"-2\" Text=\"OK\"/>"
    "</VelourButton>"
    "<VelourButton Id=\"7\" Visible=\"false\" LayoutWidth=\"80\" LayoutHeight=\"30\" AlignParentRight=\"20\" "
    "AlignParentBottom=\"20\"><VelourTextView Id=\"100001\" LayoutWidth=\"-2\" LayoutHeight=\"-2\" Text=\"No\"/>"
    "</VelourButton>"
    "<VelourButton Id=\"6\" Visible=\"false\" LayoutWidth=\"80\" LayoutHeight=\"30\" ToLeftOf=\"7,10\" "
    "AlignParentBottom=\"20\"><VelourTextView Id=\"100001\" LayoutWidth=\"-2\" LayoutHeight=\"-2\" Text=\"Yes\"/>"
    "</VelourButton>"
    "</VelourDialog>";

}  // namespace velour_test

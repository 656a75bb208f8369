// Mail from the service mailboxes: list replies, whole messages, their dates
// and the server lists in their bodies (no transfer).
#include "FuzzInput.h"

#include "services/discovery/MailUtil.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/api/ServerLists.h"
#include "velourui/StringHelper.h"

#include <ctime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::string text = in.Rest();
    // mode % 4 picks the parser and bit 4 is the flag for the list reply; mode 6, say, reads the
    // text as a date.
    switch (mode % 4) {
        case 0: {
            MailList list;
            ParseMailList(text, (mode & 4) != 0, list);
            break;
        }
        case 1: {
            MailMessage message;
            // Server lists are read only from the body of a message that parsed.
            if (ParseMailMessage(text, message)) {
                ServerLists lists;
                ParseMailboxServerLists(message.body, lists);
            }
            break;
        }
        case 2: {
            std::tm date{};
            ParseMailDate(text.c_str(), date);
            break;
        }
        default: {
            ServerLists lists;
            // Case 3 gives the list reader the raw text, widened from UTF-8, without a message
            // around it.
            ParseMailboxServerLists(UI::CStringHelper::UTF8ToUnicode(text), lists);
            break;
        }
    }
    return 0;
}

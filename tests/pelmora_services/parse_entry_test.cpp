// The reply and mail parsers reached without a settings database or a
// transfer: what they need is passed in.
#include "pelmora_cipher.h"
#include "services/api/ApiFrame.h"
#include "services/discovery/MailUtil.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/api/ServerLists.h"

#include <gtest/gtest.h>

namespace {

// A 24-character key; a different 24-character key is tried below to show that only the matching
// key gives back the text.
const std::string kEntryKey = "abcdefghijklmnopqrstuvwx";

TEST(ParseEntryPoints, ReplyDeciphersWithTheGivenKey) {
    const std::string body = pelmora_test::EncipherReply("<root result=\"3\"/>", kEntryKey);
    std::string text;
    ASSERT_TRUE(DecipherReply(std::wstring(body.begin(), body.end()), text, kEntryKey));
    EXPECT_EQ(text, "<root result=\"3\"/>");
    std::string other = "unchanged";
    // With the wrong key the call may fail or yield other bytes; the only demand is that it does
    // not yield the original text.
    EXPECT_FALSE(DecipherReply(std::wstring(body.begin(), body.end()), other, "0123456789abcdefghijklmn") &&
                 other == text);
    EXPECT_FALSE(DecipherReply(L"", other, kEntryKey));
    // Empty input, and a key shorter than the 24-character one, are both refused.
    EXPECT_FALSE(DecipherReply(L"QUJD", other, "short"));
}

TEST(ParseEntryPoints, MailListsOfBothProtocols) {
    MailList pop;
    // POP3 list: the status line and the closing dot are skipped, and each line maps a message
    // number to its size.
    ASSERT_TRUE(ParseMailList("+OK 2 messages\r\n1 120\r\n2 340\r\n.\r\n", false, pop));
    EXPECT_EQ(pop.at("1"), "120");
    EXPECT_EQ(pop.at("2"), "340");
    MailList imap;
    // IMAP search: the numbers become keys and the non-number x is left out, so two entries
    // remain.
    ASSERT_TRUE(ParseMailList("* SEARCH 4 x 7\r\nA OK\r\n", true, imap));
    EXPECT_EQ(imap.size(), 2u);
    EXPECT_EQ(imap.count("4") + imap.count("7"), 2u);
    MailList none;
    // A reply with nothing but blanks gives no list and false.
    EXPECT_FALSE(ParseMailList(" \r\n", false, none));
}

TEST(ParseEntryPoints, MailMessageToServerLists) {
    const std::string mail =
        "Subject: Pelmora\r\nDate: Tue, 13 Oct 2015 08:52:01 +0800\r\nContent-Type: text/plain\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
        "<root><mail protocal=3D\"pop3\" host=3D\"127.0.0.1\" port=3D\"995\" useSSL=3D\"1\" account=3D\"a\" "
        "password=3D\"p\"/><server server=3D\"127.0.0.1\" useSSL=3D\"0\" httpPort=3D\"8080\" httpsPort=3D\"8443\" "
        "context=3D\"\"/><domain url=3D\"http://127.0.0.1:8080\"/></root>\r\n";
    MailMessage message;
    // The body is quoted-printable, where =3D stands for '=', and its attribute values must read
    // as plain XML after parsing.
    ASSERT_TRUE(ParseMailMessage(mail, message));
    // tm_year counts from 1900, so 2015 gives 115.
    EXPECT_EQ(message.date.tm_year, 115);
    ServerLists lists;
    ASSERT_TRUE(ParseMailboxServerLists(message.body, lists));
    EXPECT_EQ(lists.mails.size(), 1u);
    EXPECT_EQ(lists.servers.size(), 1u);
    EXPECT_EQ(lists.domains.size(), 1u);

    MailMessage other;
    // A message with another subject and no Date header is refused.
    EXPECT_FALSE(ParseMailMessage("Subject: Other\r\nContent-Type: text/plain\r\n\r\n<root/>\r\n", other));
    ServerLists partial;
    // A body holding only a domain list is refused as a whole, not taken as a partial result.
    EXPECT_FALSE(ParseMailboxServerLists(L"<root><domain url=\"http://127.0.0.1:8080\"/></root>", partial));
}

}  // namespace

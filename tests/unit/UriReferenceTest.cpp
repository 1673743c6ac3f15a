/*
 * Checks formsUriReference() against the grammar of RFC 3986, with one table of texts it must take
 * and one it must refuse. Each table is walked by its own test, which prints the text that was
 * misjudged. Strings the tables do not hold, such as the null string or one with a NUL inside, are
 * built in the rejecting test, and a last test uses texts of a million characters and more.
 */
#include "core/UriReference.h"

#include <QString>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// The examples of RFC 3986: section 1.1.2, and every reference of section 5.4 (normal and abnormal).
const char* const accepted[] = {
    "ftp://ftp.is.co.za/rfc/rfc1808.txt", "http://www.ietf.org/rfc/rfc2396.txt",
    "ldap://[2001:db8::7]/c=GB?objectClass?one", "mailto:John.Doe@example.com",
    "news:comp.infosystems.www.servers.unix", "tel:+1-816-555-1212", "telnet://192.0.2.16:80/", "urn:isbn:0451450523",
    "http://a/b/c/d;p?q", "g:h", "g", "./g", "g/", "/g", "//g", "?y", "g?y", "#s", "g#s", "g?y#s", ";x", "g;x",
    "g;x?y#s", ".", "./", "..", "../", "../g", "../..", "../../", "../../g", "../../../g", "../../../../g", "/./g",
    "/../g", "g.", ".g", "g..", "..g", "./../g", "./g/.", "g/./h", "g/../h", "g;x=1/./y", "g;x=1/../y", "g?y/./x",
    "g?y/../x", "g#s/./x", "g#s/../x", "http:g",
    // Authorities, ports, IP literals, percent-encoding.
    "http://user:pw@host:8080/p?q=1&r=2#frag", "http://h:/", "http:", "http://[::1]:80/", "http://[::]/",
    "http://[::ffff:192.0.2.1]/", "http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:1.2.3.4]/", "http://[1::]/",
    "http://[v7.a:b]/", "http://h/%41%7e", "http://127.0.0.1:8765/tarvolin/", "HTTPS://Example.COM/a?b/c?d#e/f?g"};

const char* const rejected[] = {" ",
                                "http://a b/",
                                "http://h/p\r",
                                "http://h/p\t",
                                "\x7f",
                                "http\\://h/",
                                "http://h/\\",
                                "http://h/%zz",
                                "http://h/%4",
                                "http://h/%",
                                "http://[::1/",
                                "http://[1:2:3:4:5:6:7:8:9]/",
                                "http://[1::2::3]/",
                                "http://[1:2:3:4:5:6:7:1.2.3.4]/",
                                "http://[::1.2.3]/",
                                "http://[::1.2.3.4.5]/",
                                "http://[::256.1.1.1]/",
                                "http://[::01.1.1.1]/",
                                "http://[1.2.3.4::]/",
                                "http://[::1:]/",
                                "http://[::1]x/",
                                "http://[v.x]/",
                                "http://h:80a/",
                                "http://u@h@x/",
                                "1http://x/",
                                ":x",
                                "a:b:c/d e",
                                "http://h/<p>",
                                "http://h/\"q\"",
                                "http://h/{x}",
                                "http://h/a#b#c",
                                "http://h/a|b",
                                "http://h/^"};

TEST(UriReference, AcceptsTheExamplesOfTheRfc) {
    for (const char* text : accepted)
        EXPECT_TRUE(formsUriReference(QString::fromLatin1(text))) << text;
}

TEST(UriReference, RejectsTextThatCannotStandInAUri) {
    EXPECT_FALSE(formsUriReference(QString())); // the grammar allows it; an address it is not
    for (const char* text : rejected)
        EXPECT_FALSE(formsUriReference(QString::fromLatin1(text))) << text;
    // A URI is ASCII only; this letter would have to be percent-encoded.
    EXPECT_FALSE(formsUriReference(QStringLiteral("http://h/caf\u00e9")));
    EXPECT_FALSE(formsUriReference(QStringLiteral("http://h/\u0000")));
}

TEST(UriReference, LongLiteralsAreJudgedWhole) {
    const QString manyGroups = QStringLiteral("1:").repeated(1000 * 1000);
    // A million and one groups, where eight are the most.
    EXPECT_FALSE(formsUriReference(QStringLiteral("http://[") + manyGroups + QStringLiteral("1]/")));
    EXPECT_FALSE(formsUriReference(QStringLiteral("http://[::") + manyGroups + QStringLiteral("1.2.3.4]/")));
    // The dotted tail has 1,000,002 numbers instead of four.
    EXPECT_FALSE(formsUriReference(QStringLiteral("http://[::1.") + QStringLiteral("2.").repeated(1000 * 1000) +
                                   QStringLiteral("3]/")));
    // The bounds apply inside the brackets only: a path of a million letters is still a valid
    // reference.
    EXPECT_TRUE(formsUriReference(QStringLiteral("http://[::1]/") + QString(1000 * 1000, u'a')));
}

} // namespace
} // namespace tarvolin

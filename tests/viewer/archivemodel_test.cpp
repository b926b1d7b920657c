// The archive's members as the viewer orders and groups them, and the history file's bytes.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "viewer/archive/archivehistory.h"
#include "viewer/archive/archivemembers.h"
#include "viewer/filelist.h"

namespace orbipix {
namespace {

using namespace Qt::Literals::StringLiterals;

using archive::TArchiveMember;

// Each member gets its place in the list as Index, read before the push and so counting from 0,
// the way an archive numbers its entries. Climbs is worked out from the path here, because
// BuildArchiveListing takes finished members and the climbing name below has to arrive flagged.
std::vector<TArchiveMember> Members(const QStringList& paths) {
    std::vector<TArchiveMember> members;
    for (const QString& p : paths) {
        TArchiveMember m;
        m.Path = p;
        m.Index = int32_t(members.size());
        m.Climbs = archive::PathClimbs(p);
        members.push_back(m);
    }
    return members;
}

QStringList Paths(const std::vector<TArchiveMember>& members) {
    QStringList out;
    for (const TArchiveMember& m : members)
        out << m.Path;
    return out;
}

TEST(ArchiveMembers, OrdersImagesAndGroupsThemIntoTheFolderTree) {
    const TArchiveListing listing = BuildArchiveListing(
        Members({u"Vol1/p10.jpg"_s, u"Vol1/p2.jpg"_s, u"vol1/cover.png"_s, u"a.jpg"_s,
                 u"notes.txt"_s, u"b/c/d/x10.JPG"_s, u"b/c/d/x9.jpg"_s, u"b/e.jpg"_s,
                 u"../../etc/up.jpg"_s, u"what?.jpg"_s, u"B/c/z.png"_s}),
        SupportedExtensions());
    // Eleven paths go in and ten are counted: notes.txt is not among the supported extensions.
    EXPECT_EQ(listing.MemberCount, 10);
    // Nodes come parent first, each followed by its whole subtree, and depth is the number of
    // folder components: 0 for the archive itself, 3 for "b/c/d/".
    struct TNode {
        QString folder;
        int depth;
        QStringList members;
    };
    // Folders as first met in sorted order, grouped without regard to case (vol1 and Vol1); tree
    // nodes match their components exactly (b and B are two nodes); a climbing name sits at the
    // top by its file name.
    const std::vector<TNode> expected = {
        {u""_s, 0, {u"a.jpg"_s, u"../../etc/up.jpg"_s, u"what?.jpg"_s}},
        {u"b/"_s, 1, {u"b/e.jpg"_s}},
        {u"b/c/"_s, 2, {}},
        {u"b/c/d/"_s, 3, {u"b/c/d/x9.jpg"_s, u"b/c/d/x10.JPG"_s}},
        {u"B/"_s, 1, {}},
        {u"B/c/"_s, 2, {u"B/c/z.png"_s}},
        {u"vol1/"_s, 1, {u"vol1/cover.png"_s, u"Vol1/p2.jpg"_s, u"Vol1/p10.jpg"_s}},
    };
    // This has to stop the test on a mismatch, since the loop indexes both vectors by the same i.
    ASSERT_EQ(listing.Nodes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Folders that differ only in case take the spelling of the member sorted first: cover.png
        // comes before p2.jpg, so the node reads "vol1/" although two of its three members say
        // "Vol1/".
        EXPECT_EQ(listing.Nodes[i].Folder(), expected[i].folder);
        EXPECT_EQ(listing.Nodes[i].Depth, expected[i].depth);
        // Numbers in names sort by value, so x9 precedes x10 and p2 precedes p10. Members keep
        // their archive path unchanged, even the climbing one that was moved to the top.
        EXPECT_EQ(Paths(listing.Nodes[i].Members), expected[i].members);
    }
    // These are indexes into Nodes. 2 ("b/c/") and 4 ("B/") are left out because they only lead to
    // deeper folders.
    EXPECT_EQ(listing.FoldersWithMembers(), (std::vector<int32_t>{0, 1, 3, 5, 6}));
    // Only the displayed name is altered: the question mark becomes an underscore, while Path
    // still holds the original.
    EXPECT_EQ(MemberDisplayName(listing.Nodes[0].Members[2]), QStringLiteral("what_.jpg"));
    EXPECT_EQ(MemberDisplayName(listing.Nodes[0].Members[1]), QStringLiteral("up.jpg"));
    EXPECT_EQ(Paths(listing.ViewerOrder()).size(), 10);
    EXPECT_EQ(Paths(listing.ViewerOrder()).front(), QStringLiteral("a.jpg"));
}

TEST(ArchiveMembers, ANodeOnlyLeadingToOthersHoldsNoMembers) {
    const TArchiveListing listing =
        BuildArchiveListing(Members({u"x/y/1.png"_s, u"x/y/2.png"_s}), SupportedExtensions());
    // Two members in one folder make three nodes: the archive, "x/" and "x/y/".
    ASSERT_EQ(listing.Nodes.size(), 3u);
    EXPECT_TRUE(listing.Nodes[0].Members.empty());
    EXPECT_TRUE(listing.Nodes[1].Members.empty());
    EXPECT_EQ(listing.Nodes[2].Text, QStringLiteral("y"));
    EXPECT_EQ(listing.FoldersWithMembers(), std::vector<int32_t>{2});
}

// A deep folder is held once by all the nodes on its way (not a copy of the path per level), and
// many folders under one parent are each found again by name: members of one folder, met apart in
// the sorted order, land in one node.
TEST(ArchiveMembers, TheTreeSharesItsPathsAndFindsChildrenByName) {
    QStringList deep;
    QString folder;
    for (int i = 0; i < 200; ++i)
        folder += QString::number(i) + QLatin1Char('/');
    // Two members: one 200 folders down in "0/1/.../199/", the other directly in "0/", the first
    // folder on that way.
    deep << folder + u"a.png"_s << u"0/b.png"_s;
    const TArchiveListing listing = BuildArchiveListing(Members(deep), SupportedExtensions());
    // One node for the archive and one for each of the 200 levels; "0/" is not added again for
    // b.png.
    ASSERT_EQ(listing.Nodes.size(), 201u);
    // Equal data pointers prove that the nodes refer to one string buffer; comparing the text
    // alone would also pass for separate copies. Node 1 is left out of this check because it has a
    // member of its own, and is tested below.
    const QChar* shared = listing.Nodes[2].FolderSource.constData();
    for (size_t i = 2; i < listing.Nodes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listing.Nodes[i].FolderSource.constData(), shared);
        EXPECT_EQ(listing.Nodes[i].Depth, int32_t(i));
        // Node 0 is the archive, so node i stands for component i - 1: node 2 has the text "1" and
        // a folder ending in "1/".
        EXPECT_EQ(listing.Nodes[i].Text, QString::number(i - 1));
        EXPECT_TRUE(listing.Nodes[i].Folder().endsWith(QString::number(i - 1) + u"/"_s));
    }
    EXPECT_EQ(listing.Nodes[1].Folder(), u"0/"_s);
    EXPECT_EQ(Paths(listing.Nodes[1].Members), QStringList{u"0/b.png"_s});
    EXPECT_EQ(listing.Nodes.back().Folder(), folder);

    QStringList wide;
    for (int i = 0; i < 20000; ++i)
        wide << u"top/f"_s + QString::number(i) + u"/p.jpg"_s;
    // In the logical order f1 comes before f10; "Top/f1/" is grouped with "top/f1/".
    wide << u"Top/f1/q.jpg"_s;
    const TArchiveListing many = BuildArchiveListing(Members(wide), SupportedExtensions());
    EXPECT_EQ(many.MemberCount, 20001);
    // The archive, "top/" and 20000 subfolders give 20002 nodes; "Top/f1/" adds a member but no
    // node.
    ASSERT_EQ(many.Nodes.size(), 20002u);
    EXPECT_EQ(many.Nodes[1].Folder(), u"top/"_s);
    EXPECT_EQ(many.Nodes[2].Folder(), u"top/f0/"_s);
    EXPECT_EQ(many.Nodes[3].Folder(), u"top/f1/"_s);
    EXPECT_EQ(Paths(many.Nodes[3].Members), (QStringList{u"top/f1/p.jpg"_s, u"Top/f1/q.jpg"_s}));
    EXPECT_EQ(many.Nodes.back().Folder(), u"top/f19999/"_s);
    EXPECT_EQ(many.FoldersWithMembers().size(), 20000u);
}

TEST(ArchiveHistory, DigestAndKey) {
    // "ab" in UTF-16LE: 61 00 62 00. B = 1*97 + 3*98, A = 195, X1 = 97^100 = 5,
    // X2 = 0^196 = 196: 195 + 5 * 96.
    EXPECT_EQ(HistoryDigest(QStringLiteral("ab")), QStringLiteral("391-675"));
    EXPECT_EQ(HistoryDigest(QString()), QString());
    const QByteArray key = ArchiveHistoryKey(QStringLiteral("comic.cbz"), 123456, 42);
    // The first digest runs over name and numbers joined without separators, so 12345 with 642
    // would give the same text as 123456 with 42. Digesting each number again on its own tells
    // such pairs apart.
    EXPECT_EQ(key, (u"{["_s + HistoryDigest(u"comic.cbz12345642"_s) + HistoryDigest(u"123456"_s) +
                    HistoryDigest(u"42"_s) + u"]}"_s)
                       .toLatin1());
    // Each of these changes one argument and leaves the other two alone, so every argument must
    // count in the key.
    for (const QByteArray& other : {ArchiveHistoryKey(QStringLiteral("comic2.cbz"), 123456, 42),
                                    ArchiveHistoryKey(QStringLiteral("comic.cbz"), 123457, 42),
                                    ArchiveHistoryKey(QStringLiteral("comic.cbz"), 123456, 41)})
        EXPECT_NE(other, key);
}

TEST(ArchiveHistory, FileBytesAreUtf16WithCrLfLines) {
    const TArchiveHistoryList list = {{"{[1-2]}", {3, 14}}, {"{[x]}", {0, 0}}};
    QByteArray expected("\xFF\xFE", 2);
    // Going through a QByteArray leaves out the literal's terminating zero, which a loop over the
    // bare literal would append as one more character. A zero after each byte is valid UTF-16LE
    // here because the text is plain ASCII.
    for (const char c : QByteArray("{[1-2]}*3#14\r\n{[x]}*0#0\r\n")) {
        expected.append(c);
        expected.append('\0');
    }
    EXPECT_EQ(SerializeArchiveHistory(list), expected);
    const TArchiveHistoryList back = ParseArchiveHistory(expected);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].first, QByteArray("{[1-2]}"));
    EXPECT_EQ(back[0].second.FolderIndex, 3);
    EXPECT_EQ(back[0].second.ImageIndex, 14);
}

TEST(ArchiveHistory, AcceptsOnlyWellFormedLines) {
    // Each rejected row spoils one part of the form {[key]}*folder#image: an empty key, a missing,
    // negative or non-numeric index, a lost opening brace or a lost star. The last row shows that
    // a large image index is accepted as it stands.
    const struct {
        const char* line;
        bool accepted;
    } cases[] = {
        {"{[x]}*3#4", true}, {"{[]}*3#4", false},   {"{[x]}*#4", false},
        {"{[x]}*3#", false}, {"{[x]}*-1#4", false}, {"[x]}*3#4", false},
        {"{[x]}3#4", false}, {"{[x]}*a#4", false},  {"{[ab]}*12#99999", true},
    };
    for (const auto& c : cases) {
        // These bytes are 8-bit text without a byte order mark, so the parser has to take that
        // form as well as the UTF-16 one.
        const TArchiveHistoryList list = ParseArchiveHistory(QByteArray(c.line) + "\r\n");
        EXPECT_EQ(list.size(), c.accepted ? 1u : 0u) << c.line;
    }
    // Only the first 300 lines are read; a write keeps at most 300, the newest first.
    QByteArray many;
    for (int i = 0; i < 350; ++i)
        many += "{[k" + QByteArray::number(i) + "]}*0#" + QByteArray::number(i) + "\r\n";
    EXPECT_EQ(ParseArchiveHistory(many).size(), 300u);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    QFile f(folder + kArchiveHistoryFileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file must be closed before history.Read() opens it by name, or buffered lines might not
    // be on disk yet.
    f.write(many);
    f.close();
    TArchiveHistory history;
    history.SetFolders({folder});
    history.Read();
    // The 300 lines read and one new key make 301 entries, so the write has to drop one.
    // Remembering {[new]} again after {[k5]} puts it back in front with its later position, and
    // {[k5]} moves up from its old place.
    history.Remember("{[new]}", {1, 2});
    history.Remember("{[k5]}", {7, 8});
    history.Remember("{[new]}", {1, 3});
    ASSERT_TRUE(history.Write(false));
    const TArchiveHistoryList written = [&] {
        QFile r(folder + kArchiveHistoryFileName);
        // An ASSERT cannot be used in this lambda, because it returns a value and ASSERT leaves
        // with a plain return.
        EXPECT_TRUE(r.open(QIODevice::ReadOnly));
        return ParseArchiveHistory(r.readAll());
    }();
    ASSERT_EQ(written.size(), 300u);
    EXPECT_EQ(written[0].first, QByteArray("{[new]}"));
    EXPECT_EQ(written[0].second.ImageIndex, 3);
    EXPECT_EQ(written[1].first, QByteArray("{[k5]}"));
    EXPECT_EQ(written[1].second.FolderIndex, 7);
    // The first untouched entry follows directly, so the earlier {[new]} left no second copy
    // behind {[k5]}.
    EXPECT_EQ(written[2].first, QByteArray("{[k0]}"));
    // Written whole: no scratch file is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{kArchiveHistoryFileName});
}

} // namespace
} // namespace orbipix

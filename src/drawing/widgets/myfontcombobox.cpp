/*
 * Each row's text is a face name, " =" and a tag, and the tag decides whether a face is listed and
 * how the delegate draws it. The recent faces are copies of such rows at the top of the same list,
 * so only historyCount_ tells them from the full list below, and it must change with the rows. A
 * user's choice, SetFontName and LoadHistory end in AddToHistory, which reorders the copies.
 * FillFontList rebuilds the rows and drops the copies, so LoadHistory has to come after it and
 * after SetUseFontHistory(true).
 */
#include "drawing/widgets/myfontcombobox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QPainter>
#include <QSet>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include "common/dpiscale.h"

namespace orbipix {
namespace {

const QString kTextTag = QStringLiteral("TA");
const QString kSymbolTag = QStringLiteral("TS");

// In "Arial =TA" the sign is at position 6, so "TA" comes back; a text without the sign has no
// tag.
QString TagOfItem(const QString& itemText) {
    const qsizetype eq = itemText.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : itemText.mid(eq + 1);
}

// Text faces of the classic character sets give "TA", symbol faces "TS", the rest none.
QString TagOfFace(const TFontFaceInfo& face) {
    // The empty tag makes FillFontList skip the face, so fonts that do not scale are not offered.
    if (!face.TrueType)
        return QString();
    static constexpr int32_t kTextSets[] = {0,   1,   128, 129, 130, 134, 136, 161,
                                            162, 163, 177, 178, 204, 222, 238, 255};
    if (std::find(std::begin(kTextSets), std::end(kTextSets), face.CharSet) != std::end(kTextSets))
        return kTextTag;
    return face.CharSet == 2 ? kSymbolTag : QString();
}

// Draws each face in its own font and the line under the recent faces.
class TFontItemDelegate : public QStyledItemDelegate {
public:
    explicit TFontItemDelegate(TMyFontComboBox* combo)
        : QStyledItemDelegate(combo), combo_(combo) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(ScaleByDPI(22));
        return size;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QString face = TMyFontComboBox::FaceOfItem(text);
        const bool selected = option.state & QStyle::State_Selected;
        const QRect r = option.rect;
        // The view uses one painter for several rows, so the pen and font set here must not
        // outlast this row.
        p->save();
        p->fillRect(r, selected ? option.palette.highlight() : option.palette.base());
        p->setPen(selected ? QColor(Qt::white) : option.palette.text().color());
        // A symbol face would draw its own name as pictures, so the name takes the box's font and
        // only the sample below uses the face.
        QFont itemFont = TagOfItem(text) == kSymbolTag ? combo_->font() : QFont(face);
        itemFont.setPointSize(11);
        p->setFont(itemFont);
        const QRect textRect = r.adjusted(4, 0, 0, 0);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine |
                          Qt::TextExpandTabs |
                          (combo_->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : 0);
        if (TagOfItem(text) == kSymbolTag) {
            const int nameWidth = p->fontMetrics().horizontalAdvance(face) + 4;
            p->drawText(QRect(textRect.left(), r.top(), nameWidth, r.height()), flags, face);
            QFont sample(face);
            sample.setPointSize(11);
            p->setFont(sample);
            const int left = textRect.left() + nameWidth + 20;
            // The sample keeps at least 40 pixels even in a narrow list: with the text at 4 and a
            // nameWidth of 100 it starts at 124 and ends at 164 or at the row's right edge,
            // whichever is further.
            const int right = std::max(textRect.left() + nameWidth + 60, r.right());
            p->drawText(QRect(left, r.top(), right - left, r.height()), flags,
                        QStringLiteral("abcdefg"));
        } else {
            p->drawText(textRect, flags, face);
        }
        const int count = combo_->HistoryCount();
        // The separator is drawn half by each neighbour: with 3 recent faces, row 2 draws its
        // bottom edge and row 3 its top edge.
        if (combo_->UseFontHistory() && count > 0) {
            p->setPen(QColor(Qt::gray));
            if (index.row() + 1 == count)
                p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            if (index.row() == count)
                p->drawLine(r.left(), r.top(), r.right(), r.top());
        }
        p->restore();
    }

private:
    // The box is also this delegate's parent and deletes it, so the pointer stays valid for the
    // delegate's life.
    TMyFontComboBox* combo_;
};

} // namespace

std::vector<TFontFaceInfo> InstalledFontFaces() {
    std::vector<TFontFaceInfo> faces;
    QSet<QString> seen;
    for (const QString& family : QFontDatabase::families()) {
        // One entry per family whichever foundries make it.
        const QString name = FamilyWithoutFoundry(family);
        if (seen.contains(name))
            continue;
        seen.insert(name);
        // The database is asked with the full family name, foundry included; only the listed name
        // is shortened.
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
        const bool symbolOnly = systems.size() == 1 && systems.front() == QFontDatabase::Symbol;
        faces.push_back({name, symbolOnly ? 2 : 0, QFontDatabase::isScalable(family)});
    }
    return faces;
}

QString FamilyWithoutFoundry(const QString& family) {
    const qsizetype open = family.lastIndexOf(QStringLiteral(" ["));
    // "Courier [Abc]" has " [" at 7 and becomes "Courier". A match at 0 would leave an empty name,
    // so such a family stays as it is.
    if (open <= 0 || !family.endsWith(QLatin1Char(']')))
        return family;
    return family.left(open);
}

void TMyFontComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Only the style option's copy is cut; the item keeps its tag, which the delegate and
    // AddToHistory rely on.
    option.currentText = FaceOfItem(option.currentText);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

TMyFontComboBox::TMyFontComboBox(QWidget* parent, std::function<std::vector<TFontFaceInfo>()> faces)
    : QComboBox(parent), faces_(std::move(faces)) {
    setItemDelegate(new TFontItemDelegate(this));
    setMaxVisibleItems(28);
    resize(200, height());
    setFont(QFont(QStringLiteral("Tahoma"), 10));
    FillFontList();
    // A choice from the list (mouse or keys) goes to the recent faces.
    connect(this, &QComboBox::activated, this, [this](int index) { AddToHistory(index); });
}

QString TMyFontComboBox::FaceOfItem(const QString& itemText) {
    const qsizetype eq = itemText.indexOf(QLatin1Char('='));
    return (eq < 0 ? itemText : itemText.left(eq)).trimmed();
}

QString TMyFontComboBox::FontName() const {
    const int index = currentIndex();
    const QString face = index >= 0 && index < count() ? FaceOfItem(itemText(index)) : QString();
    return face.isEmpty() ? QStringLiteral("Arial") : face;
}

// The search runs from the top, so a face that is already recent is found in its recent row.
// Returns -1 when no row matches.
int32_t TMyFontComboBox::FindFace(const QString& face) const {
    // The whole face is compared: "Sans" must not find "DejaVu Sans".
    for (int i = 0; i < count(); ++i)
        if (FaceOfItem(itemText(i)).compare(face, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TMyFontComboBox::SetFontName(const QString& face) {
    if (!useFontHistory_)
        return;
    int32_t index = face.trimmed().isEmpty() ? -1 : FindFace(face.trimmed());
    if (index < 0)
        index = FindFace(QStringLiteral("Arial"));
    if (index < 0)
        index = FindFace(font().family());
    if (index >= 0)
        AddToHistory(index);
}

// Switching off leaves the recent rows and their count in place; only the separator and further
// changes to the recent faces stop.
void TMyFontComboBox::SetUseFontHistory(bool value) {
    useFontHistory_ = value;
    update();
}

void TMyFontComboBox::AddToHistory(int32_t index) {
    if (!useFontHistory_ || index < 0 || index >= count())
        return;
    // The text is copied before any row moves, because the removals below make index stale.
    const QString text = itemText(index);
    if (text.trimmed().isEmpty())
        return;
    const bool blocked = blockSignals(true);
    // Only the recent rows are searched, so the face's entry in the full list stays. Going
    // downwards keeps a removal from shifting rows not yet visited.
    for (int32_t i = historyCount_ - 1; i >= 0; --i) {
        if (itemText(i) == text) {
            removeItem(i);
            --historyCount_;
        }
    }
    insertItem(0, text);
    ++historyCount_;
    // With the limit of 10, an eleventh face makes the count 11 and row 10, the oldest, is
    // removed.
    if (historyCount_ > historyMax_) {
        removeItem(historyCount_ - 1);
        --historyCount_;
    }
    blockSignals(blocked);
    // Signals are on again, so listeners can hear the new selection but not the steps before it.
    // setCurrentIndex does not emit activated, so this does not lead back here.
    if (itemText(0) == text)
        setCurrentIndex(0);
}

QString TMyFontComboBox::GetHistoryText(int32_t n) const {
    if (historyCount_ <= 0 || historyCount_ >= count())
        return QString();
    const int32_t lines = n > 0 ? std::min(n, historyCount_) : historyCount_;
    QString text;
    for (int32_t i = 0; i < lines; ++i)
        text += FaceOfItem(itemText(i)) + QStringLiteral("\r\n");
    return text;
}

void TMyFontComboBox::LoadHistory(const QString& text) {
    if (!useFontHistory_ || text.trimmed().isEmpty())
        return;
    QString normal = text;
    // The pairs go first; otherwise "\r\n" would turn into two breaks with an empty line between.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normal.split(QLatin1Char('\n'));
    // "A\r\nB\r\n" splits into "A", "B" and an empty part. Left in, that part would reach
    // SetFontName as an empty face and add its fallback, Arial, to the recent faces.
    if (normal.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    const qsizetype used = std::min<qsizetype>(lines.size(), historyMax_);
    for (qsizetype i = used - 1; i >= 0; --i)
        SetFontName(lines[i].trimmed());
}

void TMyFontComboBox::FillFontList() {
    const bool blocked = blockSignals(true);
    clear();
    // clear() removed the recent rows too, so a count left above 0 would mark ordinary faces as
    // recent.
    historyCount_ = 0;
    QStringList entries;
    for (const TFontFaceInfo& face : faces_ ? faces_() : InstalledFontFaces()) {
        const QString tag = TagOfFace(face);
        // Faces named with a leading "@" are the vertical forms of other faces.
        if (!tag.isEmpty() && !face.Name.startsWith(QLatin1Char('@')))
            entries.append(face.Name + QStringLiteral(" =") + tag);
    }
    // Names that differ only in case compare equal and keep the order in which the faces arrived.
    std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    addItems(entries);
    blockSignals(blocked);
}

} // namespace orbipix

// A label for texts too long for one line: it wraps between words and inside words too long for
// a line (the way edit controls wrap file names), to the height WrappedTextHeight measures.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace orbipix {

int WrappedTextHeight(const QString& text, const QFont& font, int width);

class TTntLongTextLabel : public QWidget {
    Q_OBJECT
public:
    TTntLongTextLabel(const QString& text, QWidget* parent);
    QString Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

} // namespace orbipix

#pragma once

// A reading's display: a read-only line edit with the flat one-pixel border
// of the Windows form's displays, drawn in place of the style's frame (which
// is also a fifth of the first window's painting), in the highlight colour
// while it has the focus.

#include <QLineEdit>

class TDisplayEdit : public QLineEdit {
public:
    TDisplayEdit(const QString &text, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

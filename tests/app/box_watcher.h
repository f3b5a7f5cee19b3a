#pragma once
// Watches for warning boxes: dismisses each one that opens and records what it showed.
// GUI thread only.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <vector>

namespace quorvel_test {

// What the user saw in the warning box that was open, and its dismissal.
struct SeenBox {
    bool isMessageBox = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
    QString title = QStringLiteral("<none>");
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

inline SeenBox DismissActiveBox() {
    SeenBox seen;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
        return seen;
    }
    seen.isMessageBox = true;
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.buttonCount = static_cast<int>(box->buttons().size());
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.format = box->textFormat();
    box->button(QMessageBox::Ok)->click();
    return seen;
}

// Dismisses every warning box that opens while it lives and records what it showed;
// `onBox` runs while the box is still open.
class BoxWatcher {
  public:
    explicit BoxWatcher(std::function<void(const SeenBox&)> onBox = {}) : onBox(std::move(onBox)) {
        QObject::connect(&timer, &QTimer::timeout, [this] { Check(); });
        timer.start(5);
    }
    std::vector<SeenBox> seen;

  private:
    void Check() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        if (onBox) {
            SeenBox peek;
            peek.text = box->text();
            onBox(peek);
        }
        seen.push_back(DismissActiveBox());
    }
    std::function<void(const SeenBox&)> onBox;
    QTimer timer;
};

}  // namespace quorvel_test

// A splitter whose handles ask before they move: a position the rule refuses
// leaves the handle where it was, so the parts keep their sizes. (A minimum
// width would instead stop the handle at the limit and hold the part at that
// width from the start.)
#pragma once

#include <QMouseEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <functional>

namespace pagrin {

class CheckedSplitter final : public QSplitter {
 public:
  // Whether the handle may move to `pos` (in the splitter's coordinates).
  using ResizeCheck = std::function<bool(int pos)>;

  CheckedSplitter(QWidget* parent, ResizeCheck canResize)
      : QSplitter(Qt::Horizontal, parent), canResize_(std::move(canResize)) {
    setOpaqueResize(true);
  }

 protected:
  QSplitterHandle* createHandle() override { return new Handle(*this); }

 private:
  class Handle final : public QSplitterHandle {
   public:
    explicit Handle(CheckedSplitter& owner)
        : QSplitterHandle(Qt::Horizontal, &owner), owner_(owner) {}

   protected:
    void mousePressEvent(QMouseEvent* event) override {
      if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressOffset_ = static_cast<int>(event->position().x());
      }
      QSplitterHandle::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
      if (!pressed_) return;
      const int pos =
          owner_.mapFromGlobal(event->globalPosition().toPoint()).x() - pressOffset_;
      if (owner_.canResize_(pos)) moveSplitter(pos);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
      if (event->button() == Qt::LeftButton) pressed_ = false;
      QSplitterHandle::mouseReleaseEvent(event);
    }

   private:
    CheckedSplitter& owner_;
    bool pressed_ = false;
    int pressOffset_ = 0;
  };

  ResizeCheck canResize_;
};

}  // namespace pagrin

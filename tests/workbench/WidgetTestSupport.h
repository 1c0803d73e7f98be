// Helpers of the widget tests: pictures with a known colour, grabbed pixels,
// synthetic enter/leave events and answering modal dialogs; screenshots come
// from support/Screenshot.h.
#pragma once

#include <QApplication>
#include <QColor>
#include <QEnterEvent>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Prompt.h"
#include "support/Screenshot.h"

namespace pagrin::test {

// Waits (running events) for a modal widget of type T, then runs `act` on it
// from the dialog's own event loop, once that is running.
template <typename T>
void AnswerModal(std::function<void(T*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      QTimer::singleShot(0, w, [w, act] { act(w); });
    }
  });
  timer->start();
}

inline QPixmap Filled(int w, int h, QColor colour) {
  QPixmap pixmap(w, h);
  pixmap.fill(colour);
  return pixmap;
}

inline QImage Grabbed(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor PixelAt(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// The smallest rectangle holding every pixel of `image` inside `area` that
// differs from `background`; empty when there is none.
inline QRect InkBounds(const QImage& image, const QRect& area, QColor background) {
  QRect bounds;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y) != background) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

// Offscreen windows get no enter or leave from the platform: send them.
inline void SendEnter(QWidget& widget) {
  const QPointF local(1, 1);
  QEnterEvent event(local, local, widget.mapToGlobal(local));
  QApplication::sendEvent(&widget, &event);
}
inline void SendLeave(QWidget& widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(&widget, &event);
}

// Calls `seen` for every event of one type that reaches `target`.
class EventSpy : public QObject {
 public:
  EventSpy(QObject& target, QEvent::Type type, std::function<void()> seen)
      : target_(target), type_(type), seen_(std::move(seen)) {
    target_.installEventFilter(this);
  }
  ~EventSpy() override { target_.removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &target_ && event->type() == type_) seen_();
    return false;
  }

 private:
  QObject& target_;
  QEvent::Type type_;
  std::function<void()> seen_;
};

// Records every message instead of showing it; questions get `answer`.
class RecordingPrompter : public Prompter {
 public:
  bool Show(PromptKind kind, const std::string& caption, const std::string& text) override {
    shown.push_back({kind, caption, text});
    return kind == PromptKind::kQuestion && answer;
  }
  bool answer = false;
  struct Shown {
    PromptKind kind;
    std::string caption;
    std::string text;
  };
  std::vector<Shown> shown;
};

}  // namespace pagrin::test

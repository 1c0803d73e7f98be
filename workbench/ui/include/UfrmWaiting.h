// The waiting window: one small borderless window with a title and, for counted
// work, a progress bar and a "position/maximum" counter. At most one exists; it
// stays until CloseWaiting or the next ShowWaiting. While it is shown it takes
// the application's input (application-modal), so the operator cannot start
// other work in the middle of a save; events that are not input keep flowing.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace pagrin {

class Tfrmwaiting : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Position READ Position)
  Q_PROPERTY(int MaxValue READ MaxValue)

 public:
  static constexpr double kOpacity = 150 / 255.0;

  Tfrmwaiting();

  int Position() const { return FPosition; }
  int MaxValue() const { return FMax; }
  // Shows the bar and counter over 0..MaxValue, at 0.
  void StartCount(int MaxValue);
  // Advances by Delta (kept within 0..maximum), showing bar and counter.
  void StepBy(int Delta);

  QLabel* LabelTitle;
  QLabel* Label1;  // the counter
  QProgressBar* ProgressBar1;

 private:
  void ShowCount();

  int FPosition = 0;
  int FMax = 0;
};

// Replaces any waiting window by a new one with the title; a MaxValue above 0
// shows the bar and the counter "0/MaxValue". Lets pending events run once.
void ShowWaiting(const QString& Title, int MaxValue);
// Lets pending events run; with a waiting window: sets the title, advances the
// bar by Delta (showing bar and counter) and brings the window to the front.
void StepWaiting(int Delta, const QString& Title);
// Closes the waiting window if there is one.
void CloseWaiting();
// The waiting window shown, or nullptr.
Tfrmwaiting* WaitingWindow();

}  // namespace pagrin

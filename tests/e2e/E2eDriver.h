/* The test driver plugin libe2edriver.so: clicks through the windows and dialogs
 * of a Qt application by object name, following a script. It is loaded into the
 * process before the application object exists (dlopen by a host program, or
 * LD_PRELOAD for a program) and starts working when the QApplication is made.
 *
 * A script has one step per line; fields are separated by '|', blanks around
 * them are ignored, '#' starts a comment line. A widget is named by its object
 * name, or "Top/child" to look only inside the top-level widget "Top". Widgets
 * are looked up in the active modal widget first, then in every visible
 * top-level widget. Each step waits until it can be done, at most the current
 * step time limit. Steps wait on states, never on time: they are done only
 * while the application waits for its operator (in its own event loop or a
 * modal window's), not while a command runs, so that a script runs the same on
 * a slow or busy machine. A command is running
 * - while a top-level widget's property commandRunning is true: the workbench
 *   window sets it while one of its commands runs in the current event loop,
 *   also while the command lets events run by hand (processEvents), but not
 *   while it waits in a message box or dialog it opened, which the driver
 *   then answers;
 * - while the thread runs a deeper event loop than the one it was seen at rest
 *   in with the same modal window (or none) on top: a loop a command runs to
 *   wait for something.
 *
 *   limit   MS                  time limit of the following steps (default
 *                               30000), times the build's PAGRIN_E2E_TIME_SCALE
 *   visible NAME                wait until the widget is visible
 *   modal   NAME                wait until the active modal widget is NAME
 *   click   NAME                mouse click in the middle of an enabled widget
 *   type    NAME | TEXT         clear an editable line edit and type TEXT
 *   combo   NAME | TEXT         choose the combo box entry whose text is TEXT
 *   atleast NAME | PROP | N     wait until integer property PROP >= N
 *   answer  TEXT | BUTTON       wait for a message box whose text contains TEXT
 *                               and press BUTTON (Yes, No, OK, Cancel or a
 *                               button's text)
 *   shot    NAME | FILE         save a picture of the widget as FILE (PNG);
 *                               fails when the file does not read back as a
 *                               picture of the widget's size in more than one
 *                               colour
 *   close   NAME                close the window of the widget, as its title
 *                               bar's close button does
 *   gone    NAME                wait until no widget NAME is visible
 *   files   FOLDER | N          wait until FOLDER holds at least N *.pdf files
 *
 * Like a window manager, the driver activates the modal widget (else a
 * visible window) whenever no window is active.
 *
 * When a step runs out of time the driver records the failure, writes it to
 * standard error and, from then on, closes whatever is modal (message boxes
 * answered Yes, dialogs rejected, other windows closed) so that the code under
 * test returns. Each close runs from an event of its own, so that a close
 * that asks first (a question in a nested loop) is answered by the next one.
 * It never ends the application's event loop itself.
 *
 * The build sets PAGRIN_E2E_TIME_SCALE (see tests/e2e/CMakeLists.txt): 1, or
 * more where the code under test runs several times slower (sanitizers), so
 * that every limit fits the build and only a step that cannot be done fails.
 *
 * Without a host to set the script (LD_PRELOAD), the script is read from the
 * file named by $PAGRIN_E2E_SCRIPT and the outcome written to the file named by
 * $PAGRIN_E2E_RESULT ("ok" or the failures, one a line) whenever it changes.
 * With $PAGRIN_E2E_TRACE set, each step done is logged on standard error. */
#ifndef PAGRIN_E2E_DRIVER_H
#define PAGRIN_E2E_DRIVER_H

#ifndef PAGRIN_E2E_TIME_SCALE
#define PAGRIN_E2E_TIME_SCALE 1
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the script and clears the failures. Returns 0, or -1 when a line is
 * no step (the script is then empty and the failure says which line). */
typedef int (*driver_set_script_fn)(const char* script);
int driver_set_script(const char* script);

/* "ok" once every step is done without failure, "running: <step>" while steps
 * remain, else the failures, one a line. Valid until the next call. */
typedef const char* (*driver_result_fn)(void);
const char* driver_result(void);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Hosts the options panel, stretches it over the whole widget and lays the recording indicator on
 * top while a recording runs. The panel asks for a window, display or area through its delegate,
 * which is this widget, and the request goes on to the recording manager. Show and hide events
 * switch the microphone and camera previews, so these follow the widget's visibility.
 */
#include "recording_ui/RecordingOptionsScreen.h"

#include "capture/RecordingManager.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "platform/ui/ViewRegistry.h"
#include "recording_ui/RecordingIndicationView.h"

#include <QPointer>

namespace ov {

RecordingOptionsScreen::RecordingOptionsScreen(RecordingOptionsServices services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("RecordingOptionsScreen"));
    setMinimumHeight(380);
    // The member copy was taken in the initialiser list, so the argument can be moved into the
    // panel here; the show and hide handlers go on using the copy.
    panel_ = platform::makeView<RecordingOptionsView>(std::move(services), this);
    panel_->delegate = this;
    QPointer<RecordingOptionsScreen> self(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    // Registered after the panel's own observers, so the panel has reacted first.
    observers_.push_back(center.addObserver(NotificationName::recordingDidBegin.text(), platform::ObserverQueue::main,
                                            [self](const platform::Notification&) {
                                                if (self) self->recordingDidBegin();
                                            }));
    observers_.push_back(center.addObserver(NotificationName::recordingDidEnd.text(), platform::ObserverQueue::main,
                                            [self](const platform::Notification&) {
                                                if (self) self->recordingDidEnd();
                                            }));
    resize(420, 509);
}

RecordingOptionsScreen::~RecordingOptionsScreen() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void RecordingOptionsScreen::registerScreen() {
    platform::ViewRegistry::shared().registerFactory("RecordingOptionsView", [] { return new RecordingOptionsScreen; });
}

void RecordingOptionsScreen::showWindowSelection() {
    auto manager = RecordingManager::shared();
    // While choosing, the manager's chooser is open already.
    if (!manager || manager->phase() != RecordingPhase::idle) return;
    const auto& stored = PreferenceManager::shared().recordingPreferences;
    // A missing display service counts as one display, which leads to the plain start.
    if (stored.isScreenRecordingEnabled && services_.hasMultipleScreens && services_.hasMultipleScreens()) {
        manager->startRecordingFromShortcut(); // the displays first
    } else {
        manager->startRecording();
    }
}

void RecordingOptionsScreen::showDisplaySelection() { showWindowSelection(); }

void RecordingOptionsScreen::recordingDidBegin() {
    // The indicator is built once and kept for later recordings. It takes its geometry here
    // because resizeEvent cannot have sized it before it existed.
    if (!indicator_) indicator_ = platform::makeView<RecordingIndicationView>(this);
    indicator_->configure();
    indicator_->setGeometry(rect());
    indicator_->show();
    indicator_->raise();
}

void RecordingOptionsScreen::recordingDidEnd() {
    if (indicator_) indicator_->hide();
    panel_->startCameraPreviewIfWanted();
}

void RecordingOptionsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No Qt layout manages the two children, so both must follow the size by hand.
    panel_->setGeometry(rect());
    if (indicator_) indicator_->setGeometry(rect());
}

void RecordingOptionsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The level bar moves while the panel shows.
    if (PreferenceManager::shared().recordingPreferences.micEnabled && services_.setMicrophonePreview) {
        services_.setMicrophonePreview(true);
    }
    panel_->comesIntoView();
}

void RecordingOptionsScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stopped whatever the stored microphone setting says, since it may have changed while the
    // panel showed.
    if (services_.setMicrophonePreview) services_.setMicrophonePreview(false);
    panel_->leavesView();
}

} // namespace ov

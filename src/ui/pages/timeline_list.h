#pragma once

#include <QListView>
#include <QTimer>

namespace velloria {

// The list of the timeline (or of a search's results), pulled down past its top to refresh: by
// dragging it with the mouse or by scrolling on past the top with a touchpad or wheel. A row opens
// on a click, or on Enter or Space when it is the current row.
class TimelineList : public QListView {
    Q_OBJECT
public:
    // How far a pull must go before letting go refreshes.
    static constexpr int kPullThreshold = 72;

    explicit TimelineList(QWidget* parent = nullptr);
    // Room below the last row (for the floating "写一篇"), which the rows never go under.
    void setBottomSpace(int pixels) { setViewportMargins(0, 0, 0, pixels); }

signals:
    void opened(int row);
    // The pull so far, in pixels; 0 when it ends.
    void pulled(int distance);
    void refreshRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool atTop() const;
    void endPull(bool refresh);

    QPoint m_pressPos;
    int m_pressRow = -1;
    bool m_moved = false;
    bool m_pulling = false;
    int m_pull = 0;
    // Scrolling on past the top: the distance gathered, and whether this gesture has refreshed.
    int m_overscroll = 0;
    bool m_overscrollSpent = false;
    QTimer m_overscrollEnd;
};

} // namespace velloria

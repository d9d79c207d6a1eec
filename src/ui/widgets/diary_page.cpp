#include "ui/widgets/diary_page.h"

#include "core/store.h"
#include "ui/widgets/controls.h"

namespace velloria {

DiaryPage::DiaryPage(DiaryStore& store, bool embedded, std::function<void()> onClose,
                     QWidget* parent)
    : QWidget(parent), m_store(store), m_account(store.account()), m_embedded(embedded),
      m_onClose(std::move(onClose))
{}

void DiaryPage::place(bool embedded, std::function<void()> onClose)
{
    m_embedded = embedded;
    m_onClose = std::move(onClose);
    placed();
}

void DiaryPage::remember()
{
    m_store.drafts().setOpenPage(m_account, openPage());
}

void DiaryPage::leave()
{
    DraftStore& drafts = m_store.drafts();
    if (drafts.openPage(m_account) == openPage()) drafts.setOpenPage(m_account, std::nullopt);
    leavePage(this, m_embedded, m_onClose);
}

} // namespace velloria

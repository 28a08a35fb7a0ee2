#pragma once

namespace pondra {

// Which page of a document preview is shown and which paging buttons work.
// "next" starts enabled only for more than one page and is never disabled
// afterwards; pressing it on the last page does nothing.
class PreviewPaging
{
public:
    explicit PreviewPaging(int pageCount = 0);

    int pageCount() const { return m_count; }
    int current() const { return m_current; } // from 1; 0 without pages
    bool previousEnabled() const { return m_previousEnabled; }
    bool nextEnabled() const { return m_nextEnabled; }

    // Each returns whether a page is (again) shown, which resets the scroll bars.
    bool firstPage();
    bool previous();
    bool next();
    bool lastPage();

private:
    int m_count = 0;
    int m_current = 0;
    bool m_previousEnabled = false;
    bool m_nextEnabled = false;
};

// Scroll steps of the preview, in twips.
struct PreviewSteps
{
    static constexpr int Arrow = 200;
    static constexpr int VerticalSmall = 350;
    static constexpr int HorizontalSmall = 200;
};

} // namespace pondra

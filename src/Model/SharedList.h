// An immutable list shared by reference: copying one copies a pointer. Nobody
// mutates a list after it was made, so a copy taken on one thread (a render
// snapshot, a session handed to a build or a worker) keeps reading its items
// while the owner installs new lists. Assigning a new list replaces the
// pointer. Any thread, as a std::shared_ptr is.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

template <class T> class SharedList {
public:
    // The empty list (one shared instance per element type: no allocation).
    SharedList()
        : m_items(emptyItems())
    {
    }
    // Implicit, so a list is given wherever a shared one is stored.
    SharedList(std::vector<T> items)
        : m_items(items.empty() ? emptyItems() : std::make_shared<const std::vector<T>>(std::move(items)))
    {
    }
    SharedList(std::initializer_list<T> items)
        : SharedList(std::vector<T>(items))
    {
    }
    SharedList(const SharedList&) = default;
    SharedList& operator=(const SharedList&) = default;
    // A list moved from is the empty list.
    SharedList(SharedList&& other) noexcept
        : m_items(std::exchange(other.m_items, emptyItems()))
    {
    }
    SharedList& operator=(SharedList&& other) noexcept
    {
        m_items = std::exchange(other.m_items, emptyItems());
        return *this;
    }

    const std::vector<T>& items() const { return *m_items; }
    operator const std::vector<T>&() const { return *m_items; }

    std::size_t size() const { return m_items->size(); }
    bool empty() const { return m_items->empty(); }
    const T& operator[](std::size_t index) const { return (*m_items)[index]; }
    const T& at(std::size_t index) const { return m_items->at(index); }
    auto begin() const { return m_items->begin(); }
    auto end() const { return m_items->end(); }

    // Whether both refer to the very same list.
    bool sharesStorageWith(const SharedList& other) const { return m_items == other.m_items; }

    // By items; one shared list equals itself without reading them.
    friend bool operator==(const SharedList& a, const SharedList& b)
    {
        return a.m_items == b.m_items || *a.m_items == *b.m_items;
    }

private:
    static const std::shared_ptr<const std::vector<T>>& emptyItems()
    {
        static const std::shared_ptr<const std::vector<T>> empty = std::make_shared<const std::vector<T>>();
        return empty;
    }

    std::shared_ptr<const std::vector<T>> m_items; // never null
};

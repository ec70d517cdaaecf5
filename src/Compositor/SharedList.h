// An immutable list shared by reference between the render settings and every
// snapshot taken of them. Assigning a new list replaces the pointer; nobody
// ever mutates a list after it was published, so a snapshot can keep reading
// its lists on the render thread while a writer installs new ones.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <class T> class SharedList {
public:
    // The empty list (one shared instance per element type: no allocation).
    SharedList()
        : m_items(emptyItems())
    {
    }
    explicit SharedList(std::vector<T> items)
        : m_items(items.empty() ? emptyItems() : std::make_shared<const std::vector<T>>(std::move(items)))
    {
    }

    const std::vector<T>& items() const { return *m_items; }
    operator const std::vector<T>&() const { return *m_items; }

    std::size_t size() const { return m_items->size(); }
    bool empty() const { return m_items->empty(); }
    const T& operator[](std::size_t index) const { return (*m_items)[index]; }
    auto begin() const { return m_items->begin(); }
    auto end() const { return m_items->end(); }

    // Whether both refer to the very same published list.
    bool sharesStorageWith(const SharedList& other) const { return m_items == other.m_items; }

    friend bool operator==(const SharedList& a, const SharedList& b) { return *a.m_items == *b.m_items; }

private:
    static const std::shared_ptr<const std::vector<T>>& emptyItems()
    {
        static const std::shared_ptr<const std::vector<T>> empty = std::make_shared<const std::vector<T>>();
        return empty;
    }

    std::shared_ptr<const std::vector<T>> m_items; // never null
};

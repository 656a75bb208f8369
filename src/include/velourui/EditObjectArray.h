// The content of an edit context: its objects in order, held with a gap at
// the place of the last insertion or removal. Typing at one place then moves
// nothing, where a plain vector would move every object after the caret on
// each key. Read like a vector (size, index, iteration, a copy as a vector).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace UI {

class CVelourEditObject;

class CEditObjectArray {
public:
    using value_type = CVelourEditObject*;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = CVelourEditObject* const&;
    using const_reference = CVelourEditObject* const&;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CVelourEditObject*;
        using difference_type = std::ptrdiff_t;
        using pointer = CVelourEditObject* const*;
        using reference = CVelourEditObject* const&;

        const_iterator() = default;
        const_iterator(const CEditObjectArray* array, size_t index) : m_array(array), m_index(index) {}

        reference operator*() const { return (*m_array)[m_index]; }
        pointer operator->() const { return &(*m_array)[m_index]; }
        reference operator[](difference_type n) const { return (*m_array)[m_index + n]; }
        const_iterator& operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_index; return old; }
        const_iterator& operator--() { --m_index; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --m_index; return old; }
        const_iterator& operator+=(difference_type n) { m_index += n; return *this; }
        const_iterator& operator-=(difference_type n) { m_index -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.m_index <=> b.m_index;
        }

        size_t Index() const { return m_index; }

    private:
        const CEditObjectArray* m_array = nullptr;
        size_t m_index = 0;
    };
    using iterator = const_iterator;

    CEditObjectArray() = default;

    size_t size() const { return m_buffer.size() - (m_gapEnd - m_gapStart); }
    bool empty() const { return size() == 0; }
    reference operator[](size_t index) const {
        return index < m_gapStart ? m_buffer[index] : m_buffer[index + (m_gapEnd - m_gapStart)];
    }
    reference at(size_t index) const {
        if (index >= size()) throw std::out_of_range("edit object index");
        return (*this)[index];
    }
    reference front() const { return (*this)[0]; }
    reference back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    operator std::vector<CVelourEditObject*>() const { return std::vector<CVelourEditObject*>(begin(), end()); }
    friend bool operator==(const CEditObjectArray& a, const std::vector<CVelourEditObject*>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // ---- Changes (the edit context's). ----
    void insert(size_t index, CVelourEditObject* object) {
        index = std::min(index, size());
        if (m_gapStart == m_gapEnd) Grow();
        MoveGap(index);
        m_buffer[m_gapStart++] = object;
    }
    // Room for `count` insertions without growing again.
    void reserve_gap(size_t count) {
        if (m_gapEnd - m_gapStart < count) Grow(count);
    }
    // Removes [first, last).
    void erase(size_t first, size_t last) {
        last = std::min(last, size());
        if (first >= last) return;
        MoveGap(first);
        m_gapEnd += last - first;
    }
    void clear() {
        m_buffer.clear();
        m_gapStart = m_gapEnd = 0;
    }

private:
    // Makes index the gap's start: the objects between it and the gap move
    // across, nothing else.
    void MoveGap(size_t index) {
        CVelourEditObject** data = m_buffer.data();
        if (index < m_gapStart) {
            const size_t n = m_gapStart - index;
            std::memmove(data + m_gapEnd - n, data + index, n * sizeof(CVelourEditObject*));
            m_gapStart -= n;
            m_gapEnd -= n;
        } else if (index > m_gapStart) {
            const size_t n = index - m_gapStart;
            std::memmove(data + m_gapStart, data + m_gapEnd, n * sizeof(CVelourEditObject*));
            m_gapStart += n;
            m_gapEnd += n;
        }
    }
    // Doubles the room, or more for a gap of at least `gap`; the gap takes
    // all of the new room, where it was.
    void Grow(size_t gap = 1) {
        const size_t count = size();
        const size_t capacity = std::max(count < 8 ? 16 : count * 2, count + gap);
        std::vector<CVelourEditObject*> bigger(capacity, nullptr);
        const size_t tail = m_buffer.size() - m_gapEnd;
        std::copy(m_buffer.begin(), m_buffer.begin() + static_cast<difference_type>(m_gapStart), bigger.begin());
        std::copy(m_buffer.end() - static_cast<difference_type>(tail), m_buffer.end(),
                  bigger.end() - static_cast<difference_type>(tail));
        m_gapEnd = capacity - tail;
        m_buffer.swap(bigger);
    }

    std::vector<CVelourEditObject*> m_buffer;
    size_t m_gapStart = 0;
    size_t m_gapEnd = 0;
};

}  // namespace UI

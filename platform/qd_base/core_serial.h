#pragma once
// A view on a byte buffer with an end (size) and a current position. Values
// are stored little-endian with fixed widths; a read or write happens only
// when it ends within the size, else it fails and the position stays.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

class CoreSerial {
public:
    CoreSerial() : m_data(nullptr), m_size(0), m_position(0) {}
    // A position past the size is clamped to the size.
    CoreSerial(void* data, const unsigned long long& size, const unsigned long long& position = 0)
        : m_data(static_cast<unsigned char*>(data)), m_size(size), m_position(position <= size ? position : size)
    {
    }

    void* get_data() const { return m_data; }
    // The bytes at the current position.
    unsigned char* get_current() const { return m_data + m_position; }
    const unsigned long long& get_size() const { return m_size; }
    const unsigned long long& get_position() const { return m_position; }
    unsigned long long get_remaining() const { return m_size - m_position; }
    bool is_at_end() const { return m_position == m_size; }
    // False (position unchanged) past the size.
    bool set_position(const unsigned long long& position)
    {
        if (position > m_size) return false;
        m_position = position;
        return true;
    }
    // Moves forward by count bytes when they are there.
    bool skip(const unsigned long long& count)
    {
        if (count > get_remaining()) return false;
        m_position += count;
        return true;
    }

    // Fixed-width values (bool: one byte, 0 or 1).
    template <class T>
        requires std::is_arithmetic_v<T>
    bool write(const T& value)
    {
        if (sizeof(T) > get_remaining()) return false;
        if constexpr (std::is_same_v<T, bool>) {
            m_data[m_position] = value ? 1 : 0;
        } else {
            T v = to_little(value);
            std::memcpy(m_data + m_position, &v, sizeof(T));
        }
        m_position += sizeof(T);
        return true;
    }
    template <class T>
        requires std::is_arithmetic_v<T>
    bool read(T& value)
    {
        if (sizeof(T) > get_remaining()) return false;
        if constexpr (std::is_same_v<T, bool>) {
            value = m_data[m_position] != 0;
        } else {
            T v;
            std::memcpy(&v, m_data + m_position, sizeof(T));
            value = to_little(v);
        }
        m_position += sizeof(T);
        return true;
    }

    // Arrays move whole items as far as they fit; the number moved is returned.
    template <class T>
        requires std::is_arithmetic_v<T>
    unsigned long long write(const T* values, const unsigned long long& count)
    {
        const unsigned long long n = fit(count, sizeof(T));
        for (unsigned long long i = 0; i < n; ++i) write(values[i]);
        return n;
    }
    template <class T>
        requires std::is_arithmetic_v<T>
    unsigned long long read(T* values, const unsigned long long& count)
    {
        const unsigned long long n = fit(count, sizeof(T));
        for (unsigned long long i = 0; i < n; ++i) read(values[i]);
        return n;
    }
    // Raw bytes as far as they fit.
    unsigned long long write_bytes(const void* bytes, const unsigned long long& count)
    {
        const unsigned long long n = fit(count, 1);
        if (n) std::memcpy(m_data + m_position, bytes, n);
        m_position += n;
        return n;
    }
    unsigned long long read_bytes(void* bytes, const unsigned long long& count)
    {
        const unsigned long long n = fit(count, 1);
        if (n) std::memcpy(bytes, m_data + m_position, n);
        m_position += n;
        return n;
    }

    // A serial over the next length bytes (fewer when this one ends sooner,
    // never past its end), position 0; this one moves past them.
    CoreSerial sub(const unsigned long long& length)
    {
        const unsigned long long n = fit(length, 1);
        CoreSerial result(m_data ? m_data + m_position : nullptr, n, 0);
        m_position += n;
        return result;
    }

private:
    unsigned long long fit(const unsigned long long& count, const unsigned long long& width) const
    {
        const unsigned long long room = get_remaining() / width;
        return count < room ? count : room;
    }
    template <class T>
    static T to_little(const T& value)
    {
        if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
            return value;
        } else {
            unsigned char bytes[sizeof(T)];
            std::memcpy(bytes, &value, sizeof(T));
            for (size_t i = 0; i < sizeof(T) / 2; ++i) {
                const unsigned char b = bytes[i];
                bytes[i] = bytes[sizeof(T) - 1 - i];
                bytes[sizeof(T) - 1 - i] = b;
            }
            T result;
            std::memcpy(&result, bytes, sizeof(T));
            return result;
        }
    }

    unsigned char* m_data;
    unsigned long long m_size;
    unsigned long long m_position;
};

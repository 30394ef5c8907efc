// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/OutputSpool.h"

#include "core/Errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

namespace varnel::cli {

namespace {

Error spoolError(int error)
{
    return Error(QStringLiteral("não foi possível guardar a grade num arquivo temporário enquanto era calculada "
                                "(%1); libere espaço na pasta temporária (TMPDIR) e tente de novo")
                     .arg(QString::fromLocal8Bit(std::strerror(error))));
}

// A file in the temporary folder (TMPDIR, else /tmp) that has no name from the start where
// the system allows it, else one whose name goes at once.
std::FILE* unnamedTemporaryFile()
{
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    int fd = -1;
#ifdef O_TMPFILE
    fd = open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        QByteArray name = folder + "/varnel-estimate-XXXXXX";
        fd = mkstemp(name.data());
        if (fd >= 0)
            unlink(name.constData());
    }
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "w+b");
    if (!file)
        close(fd);
    return file;
}

} // namespace

OutputSpool::OutputSpool(std::size_t memoryLimit) : m_memoryLimit(memoryLimit) {}

OutputSpool::~OutputSpool()
{
    if (m_file)
        std::fclose(m_file);
}

void OutputSpool::spill()
{
    m_file = unnamedTemporaryFile();
    if (!m_file) {
        m_noFile = true;
        return;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, std::size_t(1) << 16);
}

void OutputSpool::append(const char* bytes, std::size_t size)
{
    if (!m_file && !m_noFile && m_memory.size() + size > m_memoryLimit)
        spill();
    if (m_file) {
        if (std::fwrite(bytes, 1, size, m_file) != size)
            throw spoolError(errno);
    } else {
        // Room for all the spool keeps in memory at once: growing by doubling would copy
        // what it holds, and the pages cost nothing until written (huge pages, mapped
        // as a whole, then cost a fault per 2 MB).
        if (m_memory.capacity() == 0)
            m_memory.reserve(m_memoryLimit);
        m_memory.insert(m_memory.end(), bytes, bytes + size);
    }
    m_size += size;
}

void OutputSpool::drainTo(const std::function<void(const char*, std::size_t)>& sink)
{
    if (!m_memory.empty())
        sink(m_memory.data(), m_memory.size());
    decltype(m_memory)().swap(m_memory);
    if (m_file) {
        if (std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0)
            throw spoolError(errno);
        const auto buffer = std::make_unique<char[]>(std::size_t(1) << 16);
        std::size_t got;
        while ((got = std::fread(buffer.get(), 1, std::size_t(1) << 16, m_file)) != 0)
            sink(buffer.get(), got);
        const bool failed = std::ferror(m_file);
        const int error = errno;
        std::fclose(m_file);
        m_file = nullptr;
        if (failed)
            throw spoolError(error);
    }
    m_size = 0;
}

} // namespace varnel::cli

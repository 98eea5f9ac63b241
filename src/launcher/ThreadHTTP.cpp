#include "launcher/ThreadHTTP.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "launcher/FileUtility.h"
#include "launcher/HTTPSettings.h"
#include "launcher/UpdateAbstract.h"

namespace mv {

namespace {

bool WriteAll(int fd, const char* data, size_t n, std::string& error) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

ThreadHTTP::ThreadHTTP(std::string tag_, std::string destination_folder, std::string url_, float weight,
                       std::string md5_, WebRequest::Options options)
    : destination(std::move(destination_folder)),
      tag(std::move(tag_)),
      origin_url(std::move(url_)),
      md5(std::move(md5_)),
      Weight(weight),
      options_(HTTPSettings::Complete(std::move(options))) {
    url = origin_url + "?t=" + std::to_string(FileUtility::GetCurrentTimeStamp());
}

ThreadHTTP::~ThreadHTTP() { Stop(); }

void ThreadHTTP::AsyDownLoad() { AsyDownLoad(nullptr, false); }

void ThreadHTTP::AsyDownLoad(const std::shared_ptr<WebRequestGroup>& group, bool retry) {
    trial_time = 0;
    StockTime = 0;
    responsed_.store(false);
    state_.store(State::Running);
    Stop();  // a task started again begins from scratch
    received_.store(0);
    written_ = 0;
    expected_ = -1;
    // Tags are keys of the server's file lists (Lua keys begin "/lua/"); none may
    // name a file outside the destination folder.
    if (!UpdateAbstract::IsSafeKey(tag, true)) {
        LogError("Refusing download target " + tag + " " + url);
        state_.store(State::Error);
        responsed_.store(true);
        return;
    }
    // WebRequest speaks HTTP/1.1 and always verifies https certificates.
    WebRequest::Options options = options_;
    options.group = group;
    options.groupFirst = retry;
    request_ = std::make_unique<WebRequest>(url, std::move(options));
    request_->SetHeadSink([this](long status, int64_t length) { return OnHead(status, length); })
        .SetBodySink([this](std::string_view chunk) { return OnBody(chunk); })
        .SetEndSink([this] { return OnEnd(); })
        .OnComplete([this](WebRequest& r) { OnComplete(r); });
    request_->Send();
}

bool ThreadHTTP::HasBegun() const {
    if (request_) return request_->HasBegun();
    return state_.load() != State::Running && state_.load() != State::NotInit;
}

void ThreadHTTP::Stop() {
    if (request_) {
        request_->Dispose();  // after this no sink runs, so the file is ours again
        request_.reset();
    }
    // A transfer cut off with its file open leaves no partial file behind (one that
    // ended closed it, and either put it in place or removed it).
    if (fd_ >= 0) {
        CloseFile();
        ::unlink(PartialPath().c_str());
    }
}

void ThreadHTTP::CloseFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool ThreadHTTP::OnHead(long status, int64_t contentLength) {
    if (status != 200) {
        state_.store(State::Error);
        responsed_.store(true);
        return false;
    }
    LogInfo(" ReadDataCallback BEGIN  " + url);
    std::string path = FilePath(), why;
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty() && !Files::CreateDirectories(folder, &why)) {
        Fail(why);
        return false;
    }
    // The bytes go beside the file and take its place only once whole and checked,
    // so a broken or stopped transfer never leaves a half or wrong file behind.
    fd_ = ::open(PartialPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        Fail(std::strerror(errno));
        return false;
    }
    digest_.FinalHex();  // start the digest over
    expected_ = contentLength;
    if (contentLength == 0) Conclude();
    return state_.load() != State::Error;
}

bool ThreadHTTP::OnBody(std::string_view chunk) {
    std::string why;
    // Copied on in pieces of BufferSize, each written straight to the file
    // (unbuffered, so flushed): what is on disk is everything that arrived.
    for (size_t at = 0; at < chunk.size(); at += BufferSize) {
        if (!WriteAll(fd_, chunk.data() + at, std::min(BufferSize, chunk.size() - at), why)) {
            Fail(why);
            return false;
        }
    }
    if (!md5.empty()) digest_.Update(chunk.data(), chunk.size());
    written_ += chunk.size();
    responsed_.store(true);
    received_.fetch_add(chunk.size());
    if (expected_ >= 0 && static_cast<int64_t>(written_) >= expected_) Conclude();
    return state_.load() != State::Error;
}

bool ThreadHTTP::OnEnd() {
    // A body of unknown length ends here; one of known length was settled by its last chunk.
    if (state_.load() == State::Running && fd_ >= 0) Conclude();
    return state_.load() == State::Finished;
}

void ThreadHTTP::Conclude() {
    CloseFile();
    auto land = [&]() {
        if (::rename(PartialPath().c_str(), FilePath().c_str()) != 0) {
            Fail(std::string("cannot put the file in place: ") + std::strerror(errno));
            return false;
        }
        return true;
    };
    if (md5.empty()) {
        if (!land()) return;
        LogInfo(" ReadDataCallback FINISH 1 " + url);
        state_.store(State::Finished);
    } else {
        // The digest of the bytes written, computed as they were written: the same
        // as reading the file back, without a second pass over big bundles.
        std::string got = digest_.FinalHex();
        std::string details = url + " MD5 " + got + " " + md5 + " " + FilePath();
        if (got == md5) {
            if (!land()) return;
            LogInfo(" ReadDataCallback FINISH 2 " + details);
            state_.store(State::Finished);
        } else {
            ::unlink(PartialPath().c_str());
            LogInfo(" ReadDataCallback ERROR 4 " + details);
            state_.store(State::Error);
        }
    }
    responsed_.store(true);
}

void ThreadHTTP::Fail(const std::string& error) {
    CloseFile();
    ::unlink(PartialPath().c_str());
    LogInfo(error + " " + url);
    state_.store(State::Error);
    responsed_.store(true);
}

void ThreadHTTP::OnComplete(WebRequest& r) {
    if (state_.load() != State::Running) return;  // the sinks settled it
    Fail(r.GetResult() == WebResult::Success ? std::string("the body ended unchecked") : r.Error());
}

}  // namespace mv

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

void ThreadHTTP::AsyDownLoad() {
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
    request_ = std::make_unique<WebRequest>(url, options_);
    request_->SetHeadSink([this](long status, int64_t length) { return OnHead(status, length); })
        .SetBodySink([this](std::string_view chunk) { return OnBody(chunk); })
        .OnComplete([this](WebRequest& r) { OnComplete(r); });
    request_->Send();
}

void ThreadHTTP::Stop() {
    if (request_) {
        request_->Dispose();  // after this no sink runs, so the file is ours again
        request_.reset();
    }
    CloseFile();
    ::unlink(PartialPath().c_str());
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
    return true;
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
    return true;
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
    State s = state_.load();
    if (s != State::Running) return;  // the sinks settled it
    if (r.GetResult() == WebResult::Success) {
        // A body of unknown length: it ends here.
        if (fd_ < 0 && r.ResponseCode() == 200 && !OnHead(200, 0)) return;
        if (state_.load() == State::Running) Conclude();
        return;
    }
    Fail(r.Error());
}

}  // namespace mv

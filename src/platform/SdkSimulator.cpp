/*
 * Plays a scripted channel SDK inside the engine loop. The script's answers are checked before
 * use, Install hooks Step into the Update phase, and SetListener makes the first call, "start".
 * Actions such as Login and Pay go through Call, which records them, looks up their scripted
 * answers and queues these by due time. Step later hands the due ones to the listener, whose
 * handlers may make further calls. Queries such as ChannelName read the script directly and leave
 * no record.
 */
#include "platform/SdkSimulator.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Application.h"
#include "engine/core/EngineModule.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Files.h"
#include "platform/SdkListener.h"

namespace mv {

namespace {

using Json = nlohmann::json;

// The answers' shape, checked once when the script is read.
void CheckAnswers(const Json& list, const std::string& where) {
    // Call reads the answers without testing them again, so a wrong type has to stop here and not
    // in the middle of a run. An empty list passes: the call is then recorded but gets no answer.
    if (!list.is_array()) throw std::runtime_error(where + ": expected a list of answers");
    for (const Json& a : list) {
        if (!a.is_object() || !a.contains("message") || !a["message"].is_string())
            throw std::runtime_error(where + ": every answer needs a \"message\" name");
        if (a.contains("delay") && (!a["delay"].is_number() || a["delay"].get<double>() < 0))
            throw std::runtime_error(where + ": \"delay\" must be a number of seconds, 0 or more");
        if (a.contains("arg") && !a["arg"].is_string()) throw std::runtime_error(where + ": \"arg\" must be a string");
        if (a.contains("data") && !a["data"].is_object())
            throw std::runtime_error(where + ": \"data\" must be an object");
    }
}

void CheckScript(const Json& s, const std::string& where) {
    if (!s.is_object()) throw std::runtime_error(where + ": the SDK script must be a JSON object");
    if (s.contains("channel") && !s["channel"].is_object())
        throw std::runtime_error(where + ": \"channel\" must be an object");
    // Without "on" the script is still valid, and calls are only recorded.
    if (!s.contains("on")) return;
    if (!s["on"].is_object()) throw std::runtime_error(where + ": \"on\" must be an object of calls");
    for (const auto& [call, answers] : s["on"].items()) {
        std::string at = where + ": on." + call;
        if (answers.is_object()) {
            // An empty sequence is refused because Call computes size() - 1 on it, which would
            // wrap round to a huge index.
            if (!answers.contains("sequence") || !answers["sequence"].is_array() || answers["sequence"].empty())
                throw std::runtime_error(at + ": expected a list of answers or {\"sequence\": [lists]}");
            for (const Json& l : answers["sequence"]) CheckAnswers(l, at);
        } else {
            CheckAnswers(answers, at);
        }
    }
}

// Empty fields are left out, so a key absent from the record means the caller passed an empty
// string. OrderJson, in contrast, writes its fields even when they are empty.
Json RoleJson(const RoleRecord& r) {
    Json j = Json::object();
    auto put = [&](const char* k, const std::string& v) {
        if (!v.empty()) j[k] = v;
    };
    put("serverName", r.serverName);
    put("serverId", r.serverId);
    put("roleName", r.roleName);
    put("roleId", r.roleId);
    put("roleBalance", r.roleBalance);
    put("vipLevel", r.vipLevel);
    put("roleLevel", r.roleLevel);
    put("partyName", r.partyName);
    put("createTime", r.createTime);
    put("gender", r.gender);
    put("power", r.power);
    put("partyId", r.partyId);
    put("professionId", r.professionId);
    put("profession", r.profession);
    put("partyRoleId", r.partyRoleId);
    put("partyRoleName", r.partyRoleName);
    put("friendList", r.friendList);
    return j;
}

Json OrderJson(const OrderRecord& o) {
    return {{"goodsId", o.goodsId},     {"goodsName", o.goodsName}, {"goodsDescription", o.goodsDescription},
            {"quantifier", o.quantifier}, {"orderId", o.orderId},   {"extraParams", o.extraParams},
            {"price", o.price},         {"amount", o.amount},       {"count", o.count}};
}

}  // namespace

// Checks again even after FromFile, since a script can also be handed in directly.
SdkSimulator::SdkSimulator(Json script) : script_(std::move(script)) { CheckScript(script_, "SDK script"); }

std::shared_ptr<SdkSimulator> SdkSimulator::FromFile(const std::string& path) {
    std::optional<std::string> text = Files::ReadAll(path);
    if (!text) throw std::runtime_error(path + ": cannot be read");
    // Parsing without exceptions lets a syntax error be reported with the path, like the other
    // load errors.
    Json j = Json::parse(*text, nullptr, false);
    if (j.is_discarded()) throw std::runtime_error(path + ": not valid JSON");
    CheckScript(j, path);
    return std::make_shared<SdkSimulator>(std::move(j));
}

std::shared_ptr<SdkSimulator> SdkSimulator::Default() {
    return std::make_shared<SdkSimulator>(Json::parse(R"({
      "channel": {"type": 994, "name": "TapTap", "version": "1.0.0", "userId": "10001", "hasExitDialog": false},
      "permissionsGranted": true,
      "on": {
        "start": [{"message": "onInitSuccess"}],
        "login": [{"message": "onLoginSuccess",
                   "data": {"userId": "10001", "userName": "TestUser", "userToken": "test-token", "msg": "ok"}}],
        "logout": [{"message": "onLogoutSuccess"}],
        "pay": [{"message": "onPaySuccess", "data": {"orderId": "SIM-ORDER"}}],
        "exit": [{"message": "onExitSuccess"}],
        "permissions": [{"message": "onPermissionGranted", "arg": "success"}],
        "realNameInfo": [{"message": "onGetRealNameInfoSuccess", "arg": "{\"adult\":true}"}]
      }})"));
}

void SdkSimulator::Install(std::shared_ptr<SdkSimulator> sdk) {
    ChannelSdk::Install(sdk);
    // The module holds only a weak reference, so it does not keep the simulator alive; once that
    // is gone, both callbacks do nothing.
    std::weak_ptr<SdkSimulator> weak = sdk;
    EngineModules::Install(std::make_unique<FunctionModule>(
        "SDK", std::initializer_list<FramePhase>{FramePhase::Update},
        [weak](FramePhase) {
            if (auto s = weak.lock()) s->Step();
        },
        [weak] {
            if (auto s = weak.lock()) s->Reset();
        }));
}

// Truncates an existing file. Calls made before this are in Calls() but not in the file.
void SdkSimulator::RecordTo(const std::string& path) {
    record_.open(path, std::ios::binary | std::ios::trunc);
    if (!record_) throw std::runtime_error(path + ": cannot be written");
}

// Clearing the counts makes each "sequence" start again from its first list. The script and an
// open record file are kept, so later calls go on in the same file. A listener must be set again
// before answers can be delivered.
void SdkSimulator::Reset() {
    pending_.clear();
    calls_.clear();
    callCounts_.clear();
    listener_ = nullptr;
    listenerObject_ = nullptr;
}

// Registering only queues the answers to "start"; they arrive in a later Step, after this has
// returned. Passing null makes no call and leaves queued answers in place.
void SdkSimulator::SetListener(SdkListener* listener) {
    listener_ = listener;
    listenerObject_ = Handle<Object>(listener);
    if (listener) Call("start");
}

// Returns a reference, so the fallback is a static that outlives the call. The result is an object
// in both cases, as CheckScript refuses another type of "channel", and callers can use find and
// value on it directly.
const Json& SdkSimulator::Channel() const {
    static const Json empty = Json::object();
    auto it = script_.find("channel");
    return it != script_.end() ? *it : empty;
}

// Recording comes first, so a call without scripted answers still shows up. The order is passed by
// Pay alone and supplies defaults for its answers.
void SdkSimulator::Call(const std::string& name, Json fields, const OrderRecord* order) {
    Json rec = {{"call", name}, {"frame", Time::frameCount()}, {"time", Time::unscaledTime()}};
    for (auto& [k, v] : fields.items()) rec[k] = v;
    LogInfo("=== SDK simulator === call " + name + (fields.empty() ? "" : " " + fields.dump()));
    calls_.push_back(rec);
    if (record_.is_open()) {
        record_ << rec.dump() << '\n';
        // Flushing each line keeps the file complete up to the last call if the run ends abruptly.
        record_.flush();
    }

    auto on = script_.find("on");
    if (on == script_.end()) return;
    auto it = on->find(name);
    if (it == on->end()) return;
    // Counts this name's calls from 0. With two lists in the sequence, the first call takes index
    // 0, the second index 1, and a sixth min(5, 1) = 1, the last list again.
    size_t n = callCounts_[name]++;
    const Json* answers = &*it;
    if (it->is_object()) {
        const Json& seq = (*it)["sequence"];
        answers = &seq[std::min(n, seq.size() - 1)];
    }
    double now = Time::unscaledTime();
    for (const Json& a : *answers) {
        Pending p;
        p.message = a["message"].get<std::string>();
        // At time 12.0 a delay of 0.5 is due at 12.5, and an answer without a delay at 12.0. Even
        // that one waits for Step and is never delivered from inside the call.
        p.due = now + a.value("delay", 0.0);
        // "arg" wins over "data". With neither, a pay answer still gets the order's fields, while
        // other answers keep an empty argument.
        if (a.contains("arg")) {
            p.arg = a["arg"].get<std::string>();
        } else if (a.contains("data") || order) {
            // This is a copy, so the order's values filled in below do not leak into the script
            // and the next payment gets its own.
            Json data = a.value("data", Json::object());
            if (order) {
                if (!data.contains("cpOrderId")) data["cpOrderId"] = order->orderId;
                if (!data.contains("extraParam")) data["extraParam"] = order->extraParams;
            }
            p.arg = data.dump();
        }
        pending_.push_back(std::move(p));
    }
    // Step looks only at the front, so the earliest answer must stand there. The stable sort keeps
    // answers with equal due times in the order they were queued.
    std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) { return a.due < b.due; });
}

void SdkSimulator::Step() {
    // The small tolerance absorbs rounding: 0.1 + 0.2 gives slightly more than 0.3, yet such an
    // answer still counts as due when the clock reads 0.3.
    double now = Time::unscaledTime();
    // An answer may lead to further calls, which queue answers of their own.
    while (!pending_.empty() && pending_.front().due <= now + 1e-9) {
        // The answer is moved out and erased before delivery, because a handler may call the SDK
        // again and so grow and re-sort pending_, which would invalidate a reference into it.
        Pending p = std::move(pending_.front());
        pending_.erase(pending_.begin());
        // The argument may carry a token: the log names the message only.
        LogInfo("=== SDK simulator === answers " + p.message);
        // Both the pointer and the object handle must test true. Otherwise the answer is dropped,
        // not kept for a later listener.
        if (listener_ && listenerObject_)
            listener_->ReceiveNativeMessage(p.message, p.arg);
        else
            LogWarning("=== SDK simulator === no listener for " + p.message + "; dropped");
    }
}

void SdkSimulator::Pay(const OrderRecord& order, const RoleRecord& role) {
    Call("pay", {{"order", OrderJson(order)}, {"role", RoleJson(role)}}, &order);
}

bool SdkSimulator::HasExitDialog() { return Channel().value("hasExitDialog", false); }

// The call is recorded before the quit request, so the record shows how the run ended.
void SdkSimulator::ExitGame() {
    Call("exitGame");
    Application::Quit(0);
}

void SdkSimulator::ShowToolbar(int position) { Call("showToolbar", {{"position", position}}); }
void SdkSimulator::CreateRole(const RoleRecord& role) { Call("createRole", {{"role", RoleJson(role)}}); }
void SdkSimulator::EnterGame(const RoleRecord& role) { Call("enterGame", {{"role", RoleJson(role)}}); }
void SdkSimulator::UpdateRole(const RoleRecord& role) { Call("updateRole", {{"role", RoleJson(role)}}); }
void SdkSimulator::RunFunction(int function) { Call("function:" + std::to_string(function)); }

// Compares as JSON values: with [101, 102] the number 101 is found, but a list holding the text
// "101" would not match. A missing list supports nothing.
bool SdkSimulator::IsFunctionSupported(int function) {
    auto it = Channel().find("functions");
    if (it == Channel().end() || !it->is_array()) return false;
    return std::find(it->begin(), it->end(), Json(function)) != it->end();
}

// Reads a fixed script value, true by default; the answers to "permissions" do not change it.
bool SdkSimulator::CheckPermissions() { return script_.value("permissionsGranted", true); }
std::string SdkSimulator::ChannelName() { return Channel().value("name", std::string()); }
std::string SdkSimulator::ChannelVersion() { return Channel().value("version", std::string()); }
int SdkSimulator::ChannelType() { return Channel().value("type", 0); }
std::string SdkSimulator::UserId() { return Channel().value("userId", std::string()); }

// Text comes back without quotes and other values as JSON, so true gives "true". A missing key or
// "config" gives an empty string.
std::string SdkSimulator::ConfigValue(const std::string& key) {
    auto it = Channel().find("config");
    if (it == Channel().end() || !it->is_object()) return {};
    auto v = it->find(key);
    if (v == it->end()) return {};
    return v->is_string() ? v->get<std::string>() : v->dump();
}

}  // namespace mv

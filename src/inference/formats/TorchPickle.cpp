/*
 * Interprets the part of the Python pickle format that torch uses to save a state dict, building
 * values in a small stack machine instead of calling anything. Only globals in a fixed table are
 * accepted, and REDUCE can only make an empty dict or a tensor description. Persistent ids become
 * storage values recorded by key with their type and element count, and _rebuild_tensor_v2 calls
 * become tensors whose extent is checked against that storage. Limits on nesting, marks, stack,
 * memo and total values bound the memory one pickle can take. read, readKeys and readLittleEndian
 * each run one machine and report where it stopped, so a caller can go on to the pickle after it.
 */
#include "inference/formats/TorchPickle.h"

#include "inference/common/ModelLoadError.h"

#include <map>
#include <memory>
#include <unordered_map>

namespace {

using StoredType = SafeTensors::StoredType;

// Nesting of containers (and so the recursion of freeing them) and of marks is bounded; a
// state dict nests four deep.
constexpr int maxDepth = 32;
// At most this many MARKs may be open at once; the MARK opcode refuses a further one.
constexpr std::size_t maxMarks = 32;
// Shapes and strides with more than this many dimensions are refused by integers.
constexpr std::size_t maxDimensions = 16;
// Bounds each module or name line of a GLOBAL, in bytes, before it is copied.
constexpr std::size_t maxGlobalLength = 256;
// A state dict keeps about two thousand values on the stack and a few per tensor in the memo.
constexpr std::size_t maxStack = 1u << 20;
constexpr std::size_t maxMemo = 1u << 20;
// About twenty values per tensor; the bound keeps a hostile pickle from filling memory.
constexpr std::size_t maxValues = 1u << 20;

[[noreturn]] void refuse(const std::string& problem)
{
    throw ModelLoadError("pickle: " + problem);
}

// What a known global does: REDUCE builds an empty dict or a tensor with the first two, while a
// storage type only appears as the second item of a persistent id.
enum class Callable { orderedDict, rebuildTensor, storageType };

struct Value;
using ValuePtr = std::shared_ptr<Value>;

// One pickle value; kind decides which fields hold meaning. Values are held by shared pointer
// because the memo and several containers may refer to the same one.
struct Value {
    enum class Kind { none, boolean, integer, text, tuple, list, dict, global, storage, tensor };
    Kind kind = Kind::none;
    std::int64_t integer = 0;
    std::string text;
    std::vector<ValuePtr> items; // a tuple's or list's items; a dict's keys and values, alternating
    Callable callable = Callable::orderedDict;
    StoredType type = StoredType::float32; // of a storage global, a storage, a tensor
    std::int64_t elements = 0;             // of a storage; its key is the text
    TorchPickle::Tensor tensor;
    // 1 for a leaf, otherwise one more than the deepest child; contain keeps it within maxDepth.
    int depth = 1;
    bool contained = false; // a dict or list inside another value is no longer changed: no cycles
};

struct KnownGlobal {
    Callable callable;
    StoredType type;
};

// A function-local static built once on first use; keys are module and name joined by a dot, just
// as pushGlobal forms them. The type only matters for storage types.
const std::map<std::string, KnownGlobal>& knownGlobals()
{
    static const std::map<std::string, KnownGlobal> globals = {
        {"collections.OrderedDict", {Callable::orderedDict, StoredType::float32}},
        {"torch._utils._rebuild_tensor_v2", {Callable::rebuildTensor, StoredType::float32}},
        {"torch.FloatStorage", {Callable::storageType, StoredType::float32}},
        {"torch.HalfStorage", {Callable::storageType, StoredType::float16}},
        {"torch.BFloat16Storage", {Callable::storageType, StoredType::bfloat16}},
    };
    return globals;
}

// Runs one pickle from the start of bytes_ until STOP and leaves position_ just past it. Stack,
// marks, memo and the storage table are never reset, so each machine serves one run.
class Machine {
public:
    explicit Machine(std::string_view pickle) : bytes_(pickle) {}

    std::size_t position() const { return position_; }
    const std::map<std::string, TorchPickle::Storage>& storages() const { return storages_; }

    ValuePtr run()
    {
        for (;;) {
            // take refuses at the end of the input, so a pickle that never reaches STOP fails as
            // truncated.
            const std::uint8_t opcode = take(1)[0];
            switch (opcode) {
            case 0x80: // PROTO
                // Protocols up to 5 pass; an opcode that is not handled below still fails in the
                // default case.
                if (std::uint8_t(take(1)[0]) > 5) refuse("unsupported pickle protocol");
                break;
            case '.': { // STOP
                // STOP returns the top value above the innermost mark; whatever is left below
                // stays on the stack and is freed with the machine.
                ValuePtr result = pop();
                return result;
            }
            case '(': // MARK
                if (marks_.size() >= maxMarks) refuse("marks nested too deeply");
                marks_.push_back(stack_.size());
                break;
            case 'N': push(make(Value::Kind::none)); break;
            case 0x88: // NEWTRUE
            case 0x89: { // NEWFALSE
                auto value = make(Value::Kind::boolean);
                value->integer = opcode == 0x88;
                push(value);
                break;
            }
            // BININT1 and BININT2 are unsigned, so they are widened without sign extension.
            case 'K': pushInteger(std::int64_t(little(1))); break;            // BININT1
            case 'M': pushInteger(std::int64_t(little(2))); break;            // BININT2
            // BININT is signed 32-bit: going through int32_t sign-extends, so bytes ff ff ff ff
            // give -1.
            case 'J': pushInteger(std::int32_t(std::uint32_t(little(4)))); break; // BININT
            case 0x8a: pushLong(); break;                                      // LONG1
            case 'X': pushText(little(4)); break;                              // BINUNICODE
            case 0x8c: pushText(little(1)); break;                             // SHORT_BINUNICODE
            case ')': push(make(Value::Kind::tuple)); break;                   // EMPTY_TUPLE
            case 0x85: pushTuple(1); break;                                    // TUPLE1
            case 0x86: pushTuple(2); break;                                    // TUPLE2
            case 0x87: pushTuple(3); break;                                    // TUPLE3
            // TUPLE gathers everything above the last mark and removes that mark.
            case 't': pushTuple(stack_.size() - popMark()); break;             // TUPLE
            case '}': push(make(Value::Kind::dict)); break;                    // EMPTY_DICT
            case ']': push(make(Value::Kind::list)); break;                    // EMPTY_LIST
            case 'a': append(stack_.size() - 1); break;                        // APPEND
            case 'e': append(popMark()); break;                                // APPENDS
            case 's': // SETITEM
                // SETITEM needs the dict plus a key and a value, all above the innermost mark.
                if (stack_.size() - floor() < 3) refuse("stack underflow");
                setItems(stack_.size() - 2);
                break;
            case 'u': setItems(popMark()); break;                              // SETITEMS
            case 'b': build(); break;                                          // BUILD
            case 'c': pushGlobal(); break;                                     // GLOBAL
            case 'R': reduce(); break;                                         // REDUCE
            case 'Q': persistentLoad(); break;                                 // BINPERSID
            case 'q': put(std::uint32_t(little(1))); break;                    // BINPUT
            case 'r': put(std::uint32_t(little(4))); break;                    // LONG_BINPUT
            case 'h': get(std::uint32_t(little(1))); break;                    // BINGET
            case 'j': get(std::uint32_t(little(4))); break;                    // LONG_BINGET
            default:
                // position_ has already moved past the opcode, so position_ - 1 is the opcode's
                // own offset.
                refuse("unsupported opcode 0x" + hex(opcode) + " at byte " + std::to_string(position_ - 1));
            }
        }
    }

private:
    static std::string hex(std::uint8_t byte)
    {
        const char* digits = "0123456789abcdef";
        return {digits[byte >> 4], digits[byte & 15]};
    }

    std::string_view take(std::size_t count)
    {
        // position_ never passes bytes_.size(), so this subtraction cannot wrap.
        if (bytes_.size() - position_ < count)
            refuse("truncated");
        const std::string_view taken = bytes_.substr(position_, count);
        position_ += count;
        return taken;
    }

    std::uint64_t little(int count)
    {
        const std::string_view taken = take(std::size_t(count));
        std::uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = (value << 8) | std::uint8_t(taken[std::size_t(i)]);
        return value;
    }

    // Reads one newline-terminated line of a GLOBAL; the newline is consumed but not returned.
    std::string line()
    {
        const std::size_t end = bytes_.find('\n', position_);
        if (end == std::string_view::npos)
            refuse("truncated");
        if (end - position_ > maxGlobalLength)
            refuse("GLOBAL name too long");
        std::string text(bytes_.substr(position_, end - position_));
        position_ = end + 1;
        return text;
    }

    ValuePtr make(Value::Kind kind)
    {
        // made_ counts every value ever created, popped ones included, so the bound limits total
        // allocation over the run, not only live values.
        if (++made_ > maxValues)
            refuse("too many values");
        auto value = std::make_shared<Value>();
        value->kind = kind;
        return value;
    }

    void push(ValuePtr value)
    {
        if (stack_.size() >= maxStack)
            refuse("stack too large");
        stack_.push_back(std::move(value));
    }

    void put(std::uint32_t index)
    {
        // At the limit, an index already in the memo may still be overwritten; only new indices
        // are refused.
        if (memo_.size() >= maxMemo && !memo_.count(index))
            refuse("memo too large");
        memo_[index] = top();
    }

    // Stack index of the innermost open mark; top, pop and the tuple and container opcodes refuse
    // to reach below it, so an opcode cannot consume values that belong to an enclosing mark.
    std::size_t floor() const { return marks_.empty() ? 0 : marks_.back(); }

    const ValuePtr& top() const
    {
        if (stack_.size() <= floor())
            refuse("stack underflow");
        return stack_.back();
    }

    ValuePtr pop()
    {
        // top returns a reference into stack_, so the value is copied out before pop_back destroys
        // that element.
        ValuePtr value = top();
        stack_.pop_back();
        return value;
    }

    std::size_t popMark()
    {
        if (marks_.empty())
            refuse("no MARK to pop");
        const std::size_t mark = marks_.back();
        marks_.pop_back();
        return mark;
    }

    void pushInteger(std::int64_t number)
    {
        auto value = make(Value::Kind::integer);
        value->integer = number;
        push(value);
    }

    // LONG1 is a length byte followed by that many little-endian two's-complement bytes, and a
    // zero length means 0. A negative value narrower than 8 bytes is sign-extended: length 1 with
    // byte ff gives -1, and length 2 with bytes 00 80 gives -32768.
    void pushLong()
    {
        const std::size_t count = std::size_t(little(1));
        if (count > 8)
            refuse("integer wider than 64 bits");
        std::uint64_t number = count == 0 ? 0 : little(int(count));
        if (count > 0 && count < 8 && (number >> (8 * count - 1)) != 0)
            number |= ~std::uint64_t(0) << (8 * count); // sign extension
        pushInteger(std::int64_t(number));
    }

    void pushText(std::uint64_t length)
    {
        auto value = make(Value::Kind::text);
        value->text = std::string(take(std::size_t(length)));
        push(value);
    }

    // Adds child to parent's items and marks it contained, which stops a dict or list from taking
    // further SETITEM(S) or APPEND(S). The parent's depth becomes at least one more than the
    // child's: a depth-3 tuple put in a dict makes the dict depth 4 or more.
    void contain(Value& parent, const ValuePtr& child)
    {
        if (child.get() == &parent)
            refuse("a container holds itself");
        if (child->depth + 1 > maxDepth)
            refuse("values nested too deeply");
        child->contained = true;
        parent.depth = std::max(parent.depth, child->depth + 1);
        parent.items.push_back(child);
    }

    // The top count values become the tuple's items in stack order: TUPLE2 with a under b gives
    // (a, b).
    void pushTuple(std::size_t count)
    {
        if (stack_.size() - floor() < count)
            refuse("stack underflow");
        auto tuple = make(Value::Kind::tuple);
        for (std::size_t i = stack_.size() - count; i < stack_.size(); ++i)
            contain(*tuple, stack_[i]);
        stack_.resize(stack_.size() - count);
        push(tuple);
    }

    // The dict sits just below first; SETITEM sets the two values above it, SETITEMS those
    // above its mark.
    void setItems(std::size_t first)
    {
        // The dict must itself lie above the mark (first > floor), and the values above it must
        // pair up into keys and values.
        if (first <= floor() || first > stack_.size() || (stack_.size() - first) % 2 != 0)
            refuse("bad SETITEM(S)");
        Value& dict = *stack_[first - 1];
        if (dict.kind != Value::Kind::dict || dict.contained)
            refuse("SETITEM(S) on something other than a dict being built");
        for (std::size_t i = first; i < stack_.size(); ++i)
            contain(dict, stack_[i]);
        // The keys and values now belong to the dict and are dropped from the stack, leaving the
        // dict on top.
        stack_.resize(first);
    }

    // The list sits just below first; APPEND adds the value above it, APPENDS those above its mark.
    void append(std::size_t first)
    {
        // The list must lie above the mark, so APPEND(S) cannot reach a value owned by an
        // enclosing mark.
        if (first <= floor() || first > stack_.size())
            refuse("bad APPEND(S)");
        Value& list = *stack_[first - 1];
        if (list.kind != Value::Kind::list || list.contained)
            refuse("APPEND(S) on something other than a list being built");
        for (std::size_t i = first; i < stack_.size(); ++i)
            contain(list, stack_[i]);
        stack_.resize(first);
    }

    void build()
    {
        // An OrderedDict's state (torch stores "_metadata" there) is not needed.
        const ValuePtr state = pop();
        // The popped state is dropped, and the dict it was meant for stays on the stack unchanged.
        if (top()->kind != Value::Kind::dict)
            refuse("BUILD on something other than a dict");
    }

    void pushGlobal()
    {
        const std::string module = line();
        const std::string name = line();
        // Any global missing from the table is refused before a value is made, so names outside it
        // never reach REDUCE.
        const auto found = knownGlobals().find(module + "." + name);
        if (found == knownGlobals().end())
            refuse("refused global " + module + "." + name + " (only tensor-rebuilding globals are accepted)");
        auto value = make(Value::Kind::global);
        // The text is the table's own key, used later in messages.
        value->text = found->first;
        value->callable = found->second.callable;
        value->type = found->second.type;
        push(value);
    }

    void get(std::uint32_t index)
    {
        const auto found = memo_.find(index);
        if (found == memo_.end())
            refuse("memo index " + std::to_string(index) + " was never stored");
        // The memoised value itself is pushed again, so containing it through one path freezes it
        // for every other holder too.
        push(found->second);
    }

    static std::int64_t integer(const ValuePtr& value, const char* what)
    {
        if (value->kind != Value::Kind::integer)
            refuse(std::string(what) + " is not an integer");
        return value->integer;
    }

    void reduce()
    {
        // REDUCE finds the argument tuple on top and the callable below it, hence this order of
        // pops.
        const ValuePtr arguments = pop();
        const ValuePtr callable = pop();
        if (callable->kind != Value::Kind::global || arguments->kind != Value::Kind::tuple)
            refuse("REDUCE of something other than an accepted global");
        // OrderedDict() becomes a plain dict value; its entries arrive later through SETITEM(S).
        if (callable->callable == Callable::orderedDict) {
            if (!arguments->items.empty())
                refuse("OrderedDict with arguments");
            push(make(Value::Kind::dict));
        } else if (callable->callable == Callable::rebuildTensor) {
            push(rebuildTensor(arguments->items));
        } else {
            // A storage type reaching REDUCE is refused, since it only has meaning inside a
            // persistent id.
            refuse(callable->text + " is not callable");
        }
    }

    // (pid) -> ("storage", storage type, key, location, element count[, view (legacy: None)])
    void persistentLoad()
    {
        // The storage takes its type from the storage-type global and its key from the third item;
        // the location item is checked to be text but is not kept.
        const ValuePtr id = pop();
        const auto& items = id->items;
        if (id->kind != Value::Kind::tuple || (items.size() != 5 && items.size() != 6)
            || items[0]->kind != Value::Kind::text || items[0]->text != "storage"
            || items[1]->kind != Value::Kind::global || items[1]->callable != Callable::storageType
            || items[2]->kind != Value::Kind::text || items[3]->kind != Value::Kind::text
            || (items.size() == 6 && items[5]->kind != Value::Kind::none))
            refuse("persistent id is not a storage");
        auto storage = make(Value::Kind::storage);
        storage->type = items[1]->type;
        storage->text = items[2]->text;
        storage->elements = integer(items[4], "storage size");
        if (storage->elements < 0)
            refuse("storage " + storage->text + " has a negative size");
        // A key seen again must agree in type and count, so every tensor sharing a storage sees
        // one declaration, which attach later checks against the bytes.
        const auto [known, added] =
            storages_.emplace(storage->text, TorchPickle::Storage{storage->type, storage->elements});
        if (!added && (known->second.type != storage->type || known->second.elements != storage->elements))
            refuse("storage " + storage->text + " is declared twice, differently");
        push(storage);
    }

    static std::vector<std::int64_t> integers(const ValuePtr& tuple, const char* what)
    {
        // Rejecting negatives here lets the extent check work entirely in unsigned 64-bit
        // arithmetic.
        if (tuple->kind != Value::Kind::tuple || tuple->items.size() > maxDimensions)
            refuse(std::string(what) + " is not a tuple of at most 16 integers");
        std::vector<std::int64_t> numbers;
        for (const ValuePtr& item : tuple->items) {
            const std::int64_t number = integer(item, what);
            if (number < 0)
                refuse(std::string(what) + " holds a negative number");
            numbers.push_back(number);
        }
        return numbers;
    }

    // (storage, offset, shape, stride, requires_grad, backward_hooks[, metadata])
    ValuePtr rebuildTensor(const std::vector<ValuePtr>& arguments)
    {
        // The optional seventh argument, the metadata, is accepted and ignored.
        if (arguments.size() != 6 && arguments.size() != 7)
            refuse("_rebuild_tensor_v2 with " + std::to_string(arguments.size()) + " arguments");
        if (arguments[0]->kind != Value::Kind::storage)
            refuse("_rebuild_tensor_v2 of something other than a storage");
        auto value = make(Value::Kind::tensor);
        TorchPickle::Tensor& tensor = value->tensor;
        tensor.type = arguments[0]->type;
        tensor.storageKey = arguments[0]->text;
        tensor.offset = integer(arguments[1], "storage offset");
        tensor.shape = integers(arguments[2], "shape");
        tensor.stride = integers(arguments[3], "stride");
        if (tensor.offset < 0 || tensor.stride.size() != tensor.shape.size())
            refuse("bad storage offset or stride");
        // The last element addressed must lie inside the storage, and so must the first.
        const auto capacity = std::uint64_t(arguments[0]->elements);
        // last starts at the offset and gains (size - 1) * stride per dimension, giving the
        // highest element index reached: offset 2, shape (2,3), stride (3,1) give 2 + 3 + 2 = 7,
        // so the storage needs at least 8 elements.
        std::uint64_t last = std::uint64_t(tensor.offset);
        bool empty = false;
        std::uint64_t count = 1;
        for (std::size_t i = 0; i < tensor.shape.size(); ++i) {
            const auto size = std::uint64_t(tensor.shape[i]);
            const auto stride = std::uint64_t(tensor.stride[i]);
            std::uint64_t reach = 0;
            // A zero-size dimension means no element is ever read, so then only the offset must be
            // within capacity; otherwise the overflow builtins refuse an extent beyond 64 bits.
            if (size == 0)
                empty = true;
            else if (__builtin_mul_overflow(size - 1, stride, &reach)
                     || __builtin_add_overflow(last, reach, &last)
                     || __builtin_mul_overflow(count, size, &count))
                refuse("tensor extent overflows");
        }
        // The empty case allows an offset equal to capacity, so an empty tensor may sit just past
        // the last element.
        if (empty ? std::uint64_t(tensor.offset) > capacity : last >= capacity)
            refuse("tensor reaches past its storage");
        // Overlapping strides could make a tensor larger than its storage; state dicts have none.
        if (!empty && count > capacity)
            refuse("tensor larger than its storage");
        return value;
    }

    std::string_view bytes_;
    std::size_t position_ = 0;
    std::map<std::string, TorchPickle::Storage> storages_;
    std::vector<ValuePtr> stack_;
    std::vector<std::size_t> marks_;
    std::unordered_map<std::uint32_t, ValuePtr> memo_;
    std::size_t made_ = 0;
};

} // namespace

// Storage declarations come from the whole run of the machine, and end tells the caller where the
// next pickle or raw data begins.
TorchPickle::StateDict TorchPickle::read(std::string_view bytes)
{
    Machine machine(bytes);
    const ValuePtr result = machine.run();
    if (result->kind != Value::Kind::dict)
        refuse("the pickle is not a state dict");
    StateDict state;
    state.storages = machine.storages();
    state.end = machine.position();
    std::map<std::string, std::size_t> positions;
    // The dict's items alternate key and value, as setItems always adds them in pairs.
    for (std::size_t i = 0; i + 1 < result->items.size(); i += 2) {
        const Value& key = *result->items[i];
        const Value& value = *result->items[i + 1];
        if (key.kind != Value::Kind::text || value.kind != Value::Kind::tensor)
            refuse("the state dict holds something other than named tensors");
        Tensor tensor = value.tensor;
        tensor.name = key.text;
        // A later value of the same key replaces the earlier, as in the dict torch rebuilds.
        const auto [found, added] = positions.emplace(key.text, state.tensors.size());
        if (added)
            state.tensors.push_back(std::move(tensor));
        else
            state.tensors[found->second] = std::move(tensor);
    }
    return state;
}

// end is set right after the run, before the result is checked, so the caller learns where the
// list pickle stopped.
std::vector<std::string> TorchPickle::readKeys(std::string_view bytes, std::size_t& end)
{
    Machine machine(bytes);
    const ValuePtr result = machine.run();
    end = machine.position();
    if (result->kind != Value::Kind::list)
        refuse("the storage keys are not a list");
    std::vector<std::string> keys;
    for (const ValuePtr& item : result->items) {
        if (item->kind != Value::Kind::text)
            refuse("a storage key is not a string");
        keys.push_back(item->text);
    }
    return keys;
}

// Returns the value under the first little_endian key; a missing key or any value other than true
// counts as not little-endian.
bool TorchPickle::readLittleEndian(std::string_view bytes, std::size_t& end)
{
    Machine machine(bytes);
    const ValuePtr result = machine.run();
    end = machine.position();
    if (result->kind != Value::Kind::dict)
        refuse("the system information is not a dict");
    for (std::size_t i = 0; i + 1 < result->items.size(); i += 2) {
        const Value& key = *result->items[i];
        const Value& value = *result->items[i + 1];
        if (key.kind == Value::Kind::text && key.text == "little_endian")
            return value.kind == Value::Kind::boolean && value.integer == 1;
    }
    return false;
}

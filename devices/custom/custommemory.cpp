// Memory layers of a custom device: the MemoryLayer initializer, serving reads and writes of
// control and write-through layers, the enable gating by PBI selection and ROM mapping, and the
// cartridge and PBI operations tied to the layers.
#include <devices/custom/customdevice.h>
#include <devices/custom/custommembers.h>

#include <machine/memorymanager.h>
#include <machine/mmu.h>

#include <algorithm>
#include <cstring>

namespace {

enum BindingMode : uint8 { kBindRead = 1, kBindWrite = 2 };

}  // namespace

bool QVDeviceCustom::OnDefineMemoryLayer(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (!init)
        throw QVVMCompileError("Memory layer must be initialized with a data object.");
    if (init->GetType() != QVVMDataType::DataObject)
        throw QVVMCompileError(*init, "Memory layer must be initialized with a data object.");
    MemberParser mp(*init);
    const QVVMDataValue& addressValue = mp.Required("address");
    const sint32 address = addressValue.mIntValue;
    if (addressValue.GetType() != QVVMDataType::Integer || address < 0 || (address & 0xFF) || address > 0xFF00)
        throw QVVMCompileError(addressValue, "Memory layer address is invalid.");
    const QVVMDataValue& sizeValue = mp.Required("size");
    const sint32 size = sizeValue.mIntValue;
    if (sizeValue.GetType() != QVVMDataType::Integer || size < 256 || (size & 0xFF) || size > 0x10000 - address)
        throw QVVMCompileError(sizeValue, "Memory layer size is invalid.");

    auto* layer = NewDesc<QVDeviceCustomMemoryLayer>();
    layer->mpOwner = this;
    layer->mpName = mDomain.StoreString(name);
    layer->mAddress = (uint32)address;
    layer->mSize = (uint32)size;
    if (!c.DefineObjectVariable(name, layer, QVDeviceCustomMemoryLayer::kVMObjectClass))
        return false;
    mMemoryLayers.push_back(layer);

    const QVVMDataValue* autoEnable = mp.Optional("auto_enable");
    if (autoEnable) {
        const char* mode = QVCustomParseString(*autoEnable);
        if (!strcmp(mode, "pbi"))
            layer->mbAutoPBI = true;
        else if (!strcmp(mode, "osrom"))
            layer->mbAutoOSROM = true;
        else if (!strcmp(mode, "basicrom"))
            layer->mbAutoBASICROM = true;
        else if (!strcmp(mode, "selftestrom"))
            layer->mbAutoSelfTestROM = true;
        else
            throw QVVMCompileError(*autoEnable, "Unsupported memory layer auto-enable mode");
    }
    if (const QVVMDataValue* autoPBI = mp.Optional("auto_pbi")) {
        if (QVCustomParseBool(*autoPBI)) {
            if (!mPBIDeviceId)
                throw QVVMCompileError(*autoPBI, "pbi_device must be declared for auto_pbi layers");
            if (autoEnable)
                throw QVVMCompileError(*autoPBI, "Cannot use both auto_enable and auto_pbi");
            layer->mbAutoPBI = true;
        }
    }
    int priority = layer->mbAutoPBI ? 48 : 24;
    if (const QVVMDataValue* priorityValue = mp.Optional("priority")) {
        const char* mode = QVCustomParseString(*priorityValue);
        if (!strcmp(mode, "pbi"))
            priority = 48;
        else if (!strcmp(mode, "extsel"))
            priority = 4;
        else if (!strcmp(mode, "hwoverlay"))
            priority = 57;
        else
            throw QVVMCompileError(*priorityValue, "Unsupported memory layer priority mode");
    }

    const uint32 firstPage = layer->mAddress >> 8;
    const uint32 pageCount = layer->mSize >> 8;
    const QVVMDataValue* mapping = mp.Optional("fixed_mapping");
    if (!mapping)
        mapping = mp.Optional("segment");
    if (mapping) {
        MemberParser smp(*mapping);
        const QVVMDataValue& source = smp.Required("source");
        if (source.GetType() != QVVMDataType::RuntimeObject || source.mpRuntimeObjectClass != &QVDeviceCustomSegment::kVMObjectClass ||
            (uint32)source.mLength >= mDomain.mObjects.size())
            throw QVVMCompileError(source, "'source' must be a Segment object");
        auto* seg = static_cast<QVDeviceCustomSegment*>(static_cast<QVVMObject*>(mDomain.mObjects[(uint32)source.mLength]));
        uint32 offset = 0;
        if (const QVVMDataValue* offsetValue = smp.Optional("offset")) {
            offset = QVCustomParseUint(*offsetValue);
            if (offset & 0xFF)
                throw QVVMCompileError(*offsetValue, "Source segment offset is invalid.");
        }
        const QVVMDataValue& modeValue = smp.Required("mode");
        const char* mode = QVCustomParseString(modeValue);
        bool readOnly = false;
        if (!strcmp(mode, "r"))
            layer->mEnableModes = kQVMemoryAccessMode_AR;
        else if (!strcmp(mode, "ro")) {
            layer->mEnableModes = kQVMemoryAccessMode_ARW;
            readOnly = true;
        } else if (!strcmp(mode, "w"))
            layer->mEnableModes = kQVMemoryAccessMode_W;
        else if (!strcmp(mode, "rw"))
            layer->mEnableModes = kQVMemoryAccessMode_ARW;
        else if (!strcmp(mode, "wt")) {
            layer->mEnableModes = kQVMemoryAccessMode_W;
            layer->mbWriteThrough = true;
        } else
            throw QVVMCompileError(modeValue, "Invalid access mode.");
        if (offset >= seg->mSize || seg->mSize - offset < layer->mSize)
            throw QVVMCompileError::Format(*mapping, "Reference to %u bytes at offset %u extends outside of source segment of %u bytes.",
                                           layer->mSize, offset, seg->mSize);
        smp.AssertNoUnused();
        layer->mpSegment = seg;
        layer->mSegmentOffset = offset;
        layer->mMaxSegmentOffset = seg->mSize - layer->mSize;
        if (mpMemoryManager) {
            if (layer->mbWriteThrough) {
                QVMemoryHandlerTable handlers;
                handlers.mbPassReads = true;
                handlers.mbPassAnticReads = true;
                handlers.mbPassWrites = true;
                handlers.mpThis = layer;
                handlers.mpDebugReadHandler = &QVDeviceCustom::WTReadThunk;
                handlers.mpReadHandler = &QVDeviceCustom::WTReadThunk;
                handlers.mpWriteHandler = &QVDeviceCustom::WTWriteThunk;
                layer->mpLayer = mpMemoryManager->CreateLayer(priority, handlers, firstPage, pageCount);
            } else {
                layer->mpLayer = mpMemoryManager->CreateLayer(priority, seg->mpData + offset, firstPage, pageCount, readOnly);
            }
        }
    } else if (const QVVMDataValue* control = mp.Optional("control")) {
        if (control->GetType() != QVVMDataType::Array)
            throw QVVMCompileError(*control, "Control item was not an object.");
        if (control->mLength <= 0)
            throw QVVMCompileError(*control, "No address bindings were specified.");
        layer->mpReadTable = (QVDeviceCustomBinding*)AllocDesc(sizeof(QVDeviceCustomBinding) * layer->mSize);
        layer->mpWriteTable = (QVDeviceCustomBinding*)AllocDesc(sizeof(QVDeviceCustomBinding) * layer->mSize);
        std::fill(layer->mpReadTable, layer->mpReadTable + layer->mSize, QVDeviceCustomBinding{});
        std::fill(layer->mpWriteTable, layer->mpWriteTable + layer->mSize, QVDeviceCustomBinding{});
        std::vector<uint8> readUsed(layer->mSize, 0), writeUsed(layer->mSize, 0);
        for (sint32 i = 0; i < control->mLength; ++i)
            ParseBinding(c, *layer, control->mpArrayElements[i], readUsed, writeUsed);
        if (mpMemoryManager) {
            QVMemoryHandlerTable handlers;
            handlers.mbPassReads = true;
            handlers.mbPassAnticReads = true;
            handlers.mbPassWrites = true;
            handlers.mpThis = layer;
            handlers.mpDebugReadHandler = &QVDeviceCustom::LayerDebugReadThunk;
            handlers.mpReadHandler = &QVDeviceCustom::LayerReadThunk;
            handlers.mpWriteHandler = &QVDeviceCustom::LayerWriteThunk;
            layer->mpLayer = mpMemoryManager->CreateLayer(priority, handlers, firstPage, pageCount);
        }
    } else {
        throw QVVMCompileError(*init, "Memory layer must have a 'control' or 'segment' member.");
    }
    UpdateLayerModes(*layer);

    if (const QVVMDataValue* cartMode = mp.Optional("cart_mode")) {
        const char* mode = QVCustomParseString(*cartMode);
        const uint32 a = layer->mAddress;
        const uint32 s = layer->mSize;
        if (!strcmp(mode, "left"))
            layer->mbLeftWindow = true;
        else if (!strcmp(mode, "right"))
            layer->mbRightWindow = true;
        else if (!strcmp(mode, "cctl"))
            layer->mbCCTL = true;
        else if (!strcmp(mode, "auto")) {
            if ((a & 0xE000) == 0xA000 && s >= 0xC000 - a)
                layer->mbLeftWindow = true;
            else if ((a & 0xE000) == 0x8000 && s >= 0xA000 - a)
                layer->mbRightWindow = true;
            else if ((a & 0xFF00) == 0xD500 && s >= 0xD600 - a)
                layer->mbCCTL = true;
            else
                throw QVVMCompileError(*cartMode,
                                       "Cannot use 'auto' mode as memory layer address range does not map to a cartridge region.");
        } else
            throw QVVMCompileError(*cartMode, "Invalid cartridge mode.");
        // A left-window layer is active while it is enabled: one that starts gated off (a PBI or
        // ROM-following layer) is not reported as driving the window.
        layer->mbLeftActive = layer->mbLeftWindow;
        if (layer->mbLeftWindow)
            UpdateLayerModes(*layer);
    }

    const char* displayName = mp.RequiredString("name");
    char* shown = mDomain.StoreString(displayName);
    for (char* p = shown; *p; ++p) {
        if ((uint8)*p < 32 || (uint8)*p > 126)
            *p = '_';
    }
    mp.AssertNoUnused();
    if (layer->mpLayer)
        mpMemoryManager->SetLayerName(layer->mpLayer, shown);
    return true;
}

void QVDeviceCustom::ParseBinding(QVVMCompiler& c, QVDeviceCustomMemoryLayer& layer, const QVVMDataValue& value,
                                  std::vector<uint8>& readUsed, std::vector<uint8>& writeUsed) {
    if (value.GetType() != QVVMDataType::DataObject)
        throw QVVMCompileError(value, "Binding item was not an object.");
    MemberParser bp(value);
    const uint32 address = QVCustomParseUint(bp.Required("address"));
    uint32 size = 1;
    if (const QVVMDataValue* sizeValue = bp.Optional("size"))
        size = QVCustomParseUint(*sizeValue);
    const QVVMDataValue& modeValue = bp.Required("mode");
    const char* modeText = QVCustomParseString(modeValue);
    uint8 mode;
    if (!strcmp(modeText, "r"))
        mode = kBindRead;
    else if (!strcmp(modeText, "w"))
        mode = kBindWrite;
    else if (!strcmp(modeText, "rw"))
        mode = kBindRead | kBindWrite;
    else
        throw QVVMCompileError(modeValue, "Invalid binding mode.");

    const uint64 end = (uint64)layer.mAddress + layer.mSize;
    if (address < layer.mAddress || (uint64)address + size > end)
        throw QVVMCompileError(value, "Binding address is outside of the memory layer.");
    const uint32 first = address - layer.mAddress;
    if (mode & kBindRead) {
        for (uint32 i = 0; i < size; ++i) {
            if (readUsed[first + i])
                throw QVVMCompileError(value, "Address conflict between two read bindings in the same layer.");
        }
    }
    if (mode & kBindWrite) {
        for (uint32 i = 0; i < size; ++i) {
            if (writeUsed[first + i])
                throw QVVMCompileError(value, "Address conflict between two write bindings in the same layer.");
        }
    }

    const auto fill = [&](QVDeviceCustomBinding* table, QVDeviceCustomBinding entry) {
        std::fill(table + first, table + first + size, entry);
    };

    if (const QVVMDataValue* data = bp.Optional("data")) {
        if (mode != kBindRead)
            throw QVVMCompileError(*data, "Data bindings can only be read-only.");
        const uint8* bytes;
        uint32 length;
        ParseBlob(*data, bytes, length);
        if (length != 1 && length != size)
            throw QVVMCompileError(*data, "Data must either be a single byte or the same size as the memory layer.");
        for (uint32 i = 0; i < size; ++i)
            layer.mpReadTable[first + i] = {QVDeviceCustomBinding::kConstant, bytes[length == 1 ? 0 : i]};
    } else if (const QVVMDataValue* action = bp.Optional("action")) {
        const char* text = QVCustomParseString(*action);
        if (!strcmp(text, "block")) {
            if (mode != kBindWrite)
                throw QVVMCompileError(*action, "Block bindings can only be write-only.");
            fill(layer.mpWriteTable, {QVDeviceCustomBinding::kBlock, 0});
        } else if (!strcmp(text, "network")) {
            if (!mNetworkPort)
                throw QVVMCompileError(*action, "Cannot use a network binding with no network connection set up.");
            if (mode & kBindRead)
                fill(layer.mpReadTable, {QVDeviceCustomBinding::kNetwork, 0});
            if (mode & kBindWrite)
                fill(layer.mpWriteTable, {QVDeviceCustomBinding::kNetwork, 0});
        } else
            throw QVVMCompileError(*action, "Unknown action type.");
    } else if (const QVVMDataValue* variable = bp.Optional("variable")) {
        const char* varName = QVCustomParseString(*variable);
        const QVVMTypeInfo* type = c.GetVariable(varName);
        if (!type)
            throw QVVMCompileError(*variable, "Variable not defined.");
        if (type->mKind != QVVMTypeKind::IntGlobal)
            throw QVVMCompileError(*variable, "Variable must be of integer type for address binding.");
        const QVDeviceCustomBinding entry{QVDeviceCustomBinding::kVariable, (uint32)type->mValue};
        if (mode & kBindRead)
            fill(layer.mpReadTable, entry);
        if (mode & kBindWrite)
            fill(layer.mpWriteTable, entry);
    } else if (const QVVMDataValue* script = bp.Optional("script")) {
        if (script->GetType() != QVVMDataType::Script)
            throw QVVMCompileError(*script, "Expected script function");
        if (mBindingScripts.size() + 2 > 0x10000)
            throw QVVMCompileError(*script, "Too many binding scripts.");
        const bool reads = (mode & kBindRead) != 0;
        const QVVMFunction* fn = c.DeferCompile(reads ? kQVVMTypeInt : kQVVMTypeVoid, *script->mpScript, 0,
                                                kQVVMConditionalMaskDebugRead | kQVVMConditionalMaskNoRead);
        const uint32 fnIndex = (uint32)mBindingScripts.size();
        mBindingScripts.push_back(fn);
        uint32 debugIndex = fnIndex;
        if (reads) {
            const QVVMFunction* debugFn;
            if (const QVVMDataValue* debugScript = bp.Optional("debug_script")) {
                if (debugScript->GetType() != QVVMDataType::Script)
                    throw QVVMCompileError(*debugScript, "Expected script function");
                debugFn = c.DeferCompile(kQVVMTypeInt, *debugScript->mpScript, 0, 0);
            } else {
                debugFn = c.DeferCompile(kQVVMTypeInt, *script->mpScript, 0,
                                         kQVVMConditionalMaskDebugRead | kQVVMConditionalMaskRead);
            }
            debugIndex = (uint32)mBindingScripts.size();
            mBindingScripts.push_back(debugFn);
        }
        const QVDeviceCustomBinding entry{QVDeviceCustomBinding::kScript, fnIndex | (debugIndex << 16)};
        if (reads)
            fill(layer.mpReadTable, entry);
        if (mode & kBindWrite)
            fill(layer.mpWriteTable, entry);
    } else if (const QVVMDataValue* copyFrom = bp.Optional("copy_from")) {
        const uint32 source = QVCustomParseUint(*copyFrom);
        if (source < layer.mAddress || (uint64)source + size > end)
            throw QVVMCompileError(*copyFrom, "Binding copy source is outside of memory layer.");
        const uint32 from = source - layer.mAddress;
        // The entries as they stand before this binding.
        if (mode & kBindRead) {
            std::vector<QVDeviceCustomBinding> copy(layer.mpReadTable + from, layer.mpReadTable + from + size);
            std::copy(copy.begin(), copy.end(), layer.mpReadTable + first);
        }
        if (mode & kBindWrite) {
            std::vector<QVDeviceCustomBinding> copy(layer.mpWriteTable + from, layer.mpWriteTable + from + size);
            std::copy(copy.begin(), copy.end(), layer.mpWriteTable + first);
        }
    } else {
        throw QVVMCompileError(value, "No binding type specified; expected one of: data, action, variable, script, or copy_from.");
    }
    bp.AssertNoUnused();

    if (mode & kBindRead) {
        std::fill(readUsed.begin() + first, readUsed.begin() + first + size, 1);
        layer.mEnableModes |= kQVMemoryAccessMode_AR;
    }
    if (mode & kBindWrite) {
        std::fill(writeUsed.begin() + first, writeUsed.begin() + first + size, 1);
        layer.mEnableModes |= kQVMemoryAccessMode_W;
    }
}

// ---------------------------------------------------------------------------------------------
// Accesses

sint32 QVDeviceCustom::LayerReadThunk(void* p, uint32 address) {
    auto* layer = static_cast<QVDeviceCustomMemoryLayer*>(p);
    return layer->mpOwner->OnLayerRead(*layer, address, false);
}

sint32 QVDeviceCustom::LayerDebugReadThunk(void* p, uint32 address) {
    auto* layer = static_cast<QVDeviceCustomMemoryLayer*>(p);
    return layer->mpOwner->OnLayerRead(*layer, address, true);
}

bool QVDeviceCustom::LayerWriteThunk(void* p, uint32 address, uint8 value) {
    auto* layer = static_cast<QVDeviceCustomMemoryLayer*>(p);
    return layer->mpOwner->OnLayerWrite(*layer, address, value);
}

sint32 QVDeviceCustom::WTReadThunk(void* p, uint32 address) {
    const auto* layer = static_cast<const QVDeviceCustomMemoryLayer*>(p);
    return layer->mpSegment->mpData[(address & 0xFFFF) - layer->mAddress + layer->mSegmentOffset];
}

bool QVDeviceCustom::WTWriteThunk(void* p, uint32 address, uint8 value) {
    const auto* layer = static_cast<const QVDeviceCustomMemoryLayer*>(p);
    layer->mpSegment->mpData[(address & 0xFFFF) - layer->mAddress + layer->mSegmentOffset] = value;
    return false;
}

sint32 QVDeviceCustom::OnLayerRead(QVDeviceCustomMemoryLayer& layer, uint32 address, bool debug) {
    const uint32 index = (address & 0xFFFF) - layer.mAddress;
    if (index >= layer.mSize)
        return -1;
    const QVDeviceCustomBinding& e = layer.mpReadTable[index];
    switch (e.mKind) {
        case QVDeviceCustomBinding::kConstant: return (sint32)(e.mArg & 0xFF);
        case QVDeviceCustomBinding::kNetwork:
            return (sint32)(SendNetCommand(address & 0xFFFF, 0, debug ? kNetDebugReadByte : kNetReadByte) & 0xFF);
        case QVDeviceCustomBinding::kScript: {
            const uint32 fnIndex = debug ? e.mArg >> 16 : e.mArg & 0xFFFF;
            if (fnIndex >= mBindingScripts.size() || !mBindingScripts[fnIndex])
                return 0;
            mDomain.mSpecialVariables[(uint32)mAddressSlot] = (sint32)(address & 0xFFFF);
            bool ran;
            const sint32 v = RunIntOnEventThread(*mBindingScripts[fnIndex], ran);
            return ran ? (v & 0xFF) : 0;
        }
        case QVDeviceCustomBinding::kVariable: return mDomain.mGlobalVariables[e.mArg] & 0xFF;
        default: return -1;
    }
}

bool QVDeviceCustom::OnLayerWrite(QVDeviceCustomMemoryLayer& layer, uint32 address, uint8 value) {
    const uint32 index = (address & 0xFFFF) - layer.mAddress;
    if (index >= layer.mSize)
        return false;
    const QVDeviceCustomBinding& e = layer.mpWriteTable[index];
    switch (e.mKind) {
        case QVDeviceCustomBinding::kNetwork:
            SendNetCommand(address & 0xFFFF, value, kNetWriteByte);
            return true;
        case QVDeviceCustomBinding::kBlock: return true;
        case QVDeviceCustomBinding::kScript: {
            const uint32 fnIndex = e.mArg & 0xFFFF;
            if (fnIndex < mBindingScripts.size() && mBindingScripts[fnIndex]) {
                mDomain.mSpecialVariables[(uint32)mAddressSlot] = (sint32)(address & 0xFFFF);
                mDomain.mSpecialVariables[(uint32)mValueSlot] = value;
                bool ran;
                RunIntOnEventThread(*mBindingScripts[fnIndex], ran);
            }
            return true;
        }
        case QVDeviceCustomBinding::kVariable: mDomain.mGlobalVariables[e.mArg] = value; return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Gating

void QVDeviceCustom::UpdateLayerModes(QVDeviceCustomMemoryLayer& layer) {
    uint8 modes = layer.mEnableModes;
    if (layer.mbAutoPBI && !mbPBISelected)
        modes = 0;
    if (layer.FollowsROM()) {
        QVMemoryMapState state{};
        if (mpMMU)
            mpMMU->GetMemoryMapState(state);
        if ((layer.mbAutoOSROM && !state.mbKernelEnabled) || (layer.mbAutoBASICROM && !state.mbBASICEnabled) ||
            (layer.mbAutoSelfTestROM && !state.mbSelfTestEnabled))
            modes = 0;
    }
    if (layer.mpLayer && mpMemoryManager)
        mpMemoryManager->SetLayerModes(layer.mpLayer, (QVMemoryAccessMode)modes);
    if (layer.mbLeftWindow) {
        const bool active = modes != 0;
        if (active != layer.mbLeftActive) {
            layer.mbLeftActive = active;
            UpdateLeftWindow();
        }
    }
}

void QVDeviceCustom::UpdateLeftWindow() {
    if (mbCartRegistered && mpCartPort)
        mpCartPort->OnLeftWindowChanged(mCartId, IsLeftCartActive());
}

void QVDeviceCustom::OnROMMappingChanged() {
    for (QVDeviceCustomMemoryLayer* layer : mMemoryLayers) {
        if (layer->FollowsROM())
            UpdateLayerModes(*layer);
    }
}

bool QVDeviceCustom::IsLeftCartActive() const {
    return std::any_of(mMemoryLayers.begin(), mMemoryLayers.end(), [](const QVDeviceCustomMemoryLayer* l) { return l->mbLeftActive; });
}

void QVDeviceCustom::SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) {
    if (!mpMemoryManager)
        return;
    for (QVDeviceCustomMemoryLayer* layer : mMemoryLayers) {
        if (!layer->mpLayer || !layer->IsCartridgeLayer())
            continue;
        const bool enabled = layer->mbRightWindow ? rightEnable : layer->mbLeftWindow ? leftEnable : cctlEnable;
        if (enabled)
            mpMemoryManager->ClearLayerMaskRange(layer->mpLayer);
        else
            mpMemoryManager->SetLayerMaskRange(layer->mpLayer, 0, 0);
    }
}

void QVDeviceCustom::GetPBIDeviceInfo(QVPBIDeviceInfo& info) const {
    info.mDeviceId = mPBIDeviceId;
    info.mbHasIrq = mbPBIHasIRQ;
}

void QVDeviceCustom::SelectPBIDevice(bool enable) {
    if (enable == mbPBISelected)
        return;
    mbPBISelected = enable;
    for (QVDeviceCustomMemoryLayer* layer : mMemoryLayers) {
        if (layer->mbAutoPBI)
            UpdateLayerModes(*layer);
    }
    RunEvent(enable ? kEvPBISelect : kEvPBIDeselect);
}

bool QVDeviceCustom::IsPBIOverlayActive() const {
    if (!mbPBISelected)
        return false;
    return std::any_of(mMemoryLayers.begin(), mMemoryLayers.end(), [](const QVDeviceCustomMemoryLayer* l) {
        return l->mbAutoPBI && l->mAddress >= 0xD800 && l->mAddress <= 0xDFFF && (l->mEnableModes & kQVMemoryAccessMode_R);
    });
}

uint8 QVDeviceCustom::ReadPBIStatus(uint8 busValue, bool) {
    if (!mbPBIHasIRQ)
        return busValue;
    return mbIRQAsserted ? (uint8)(busValue | mPBIDeviceId) : (uint8)(busValue & ~mPBIDeviceId);
}

void QVDeviceCustom::SetLayerSegmentMemory(QVDeviceCustomMemoryLayer& layer) {
    if (layer.mpLayer && layer.mpSegment && mpMemoryManager)
        mpMemoryManager->SetLayerMemory(layer.mpLayer, layer.mpSegment->mpData + layer.mSegmentOffset);
}

void QVDeviceCustom::SetLayerReadOnly(QVDeviceCustomMemoryLayer& layer, bool readOnly) {
    if (layer.mpLayer && mpMemoryManager)
        mpMemoryManager->SetLayerReadOnly(layer.mpLayer, readOnly);
}

void QVDeviceCustom::SetLayerAddress(QVDeviceCustomMemoryLayer& layer) {
    if (layer.mpLayer && mpMemoryManager)
        mpMemoryManager->SetLayerAddressRange(layer.mpLayer, layer.mAddress >> 8, layer.mSize >> 8);
}

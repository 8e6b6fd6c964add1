/*
 * Checks the object runtime from the caller's side: the vtable slots of interface methods, how the
 * reference counts and ura::module_object_count move, and what QueryInterface leaves in its out
 * pointer. Objects come from object::make, from SimpleObjectBase and from Object with
 * SimpleObjectFactory. Tests that watch module_object_count read it first and compare against that
 * start value. Their inner blocks end the smart pointers before the last checks, so a leaked
 * reference shows up as a count that did not return.
 */
#include "ura/rtl/object.h"

#include <gtest/gtest.h>

#include "vtable_slot.h"

#include <cstring>

#include "counting_allocator.h"
#include "test_interfaces.h"
#include "ura/rtl/object_factory.h"

namespace {

using vorn::test::IGadget;
using vorn::test::IWidget;

using vorn::test::SlotOf;

// The slot numbers are the wire contract with the product's libraries.
TEST(Interfaces, SlotNumbersArePinned) {
    // IObject takes slots 0 to 2, so the first method of a derived interface is slot 3. Adding or
    // reordering a virtual method shifts the slots after it and fails here.
    EXPECT_EQ(SlotOf(&ura::IObject::AddRef), 0u);
    EXPECT_EQ(SlotOf(&ura::IObject::Release), 1u);
    EXPECT_EQ(SlotOf(&ura::IObject::QueryInterface), 2u);
    EXPECT_EQ(SlotOf(&ura::IServiceLocator::GetInterface), 3u);
    EXPECT_EQ(SlotOf(&ura::IAllocator::Alloc), 3u);
    EXPECT_EQ(SlotOf(&ura::IAllocator::Free), 5u);
    EXPECT_EQ(SlotOf(&ura::ITracer::GetRecordBuffer), 3u);
    EXPECT_EQ(SlotOf(&ura::ITracer::CommitRecord), 4u);
}

class Widget : public ura::object::Ifaces<IWidget> {
public:
    explicit Widget(int value, int* destroyed = nullptr) : m_value(value), m_destroyed(destroyed) {}
    ~Widget() {
        // The counter belongs to the test and may be null; it must outlive the widget.
        if (m_destroyed) ++*m_destroyed;
    }
    int Value() override { return m_value; }

private:
    int m_value;
    int* m_destroyed;
};

TEST(ObjectImpl, QueryInterfaceAndCounts) {
    const auto before = ura::module_object_count.load();
    int destroyed = 0;
    {
        auto widget = ura::object::make<Widget>(7, &destroyed);
        EXPECT_EQ(ura::module_object_count.load(), before + 1);
        EXPECT_EQ(widget->Value(), 7);

        ura::objptr_t<ura::IObject> self;
        ASSERT_EQ(widget->QueryInterface(0, ura::AsOut(self.Ref())), ura::sOk);
        EXPECT_EQ(static_cast<void*>(self.get()), static_cast<void*>(static_cast<IWidget*>(widget.get())));
        // Three references: widget, self and this call. The Release below gives the last one back,
        // or the object would outlive the block.
        EXPECT_EQ(widget->AddRef(), 3u);
        widget->Release();

        // A recognisable non-null value shows that a refused query does not write to the out
        // pointer.
        void* untouched = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(static_cast<std::uint32_t>(widget->QueryInterface(IGadget::iid, &untouched)), 0x80000001u);
        EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ura::module_object_count.load(), before);
}

class Plain : public ura::SimpleObjectBase<ura::NoServiceStrategy, IWidget> {
public:
    int Value() override { return 3; }
};

TEST(SimpleObjectBase, OwnerFirstAddRefAndUntouchedOut) {
    const auto before = ura::module_object_count.load();
    {
        ura::objptr_t<IWidget> widget(new Plain);
        EXPECT_EQ(ura::module_object_count.load(), before + 1);
        ura::objptr_t<IWidget> again;
        ASSERT_EQ(widget->QueryInterface(IWidget::iid, ura::AsOut(again.Ref())), ura::sOk);
        EXPECT_EQ(again.get(), widget.get());
        void* untouched = reinterpret_cast<void*>(0x99);
        EXPECT_EQ(widget->QueryInterface(IGadget::iid, &untouched), ura::errors::eNoInterface);
        EXPECT_EQ(untouched, reinterpret_cast<void*>(0x99));
    }
    EXPECT_EQ(ura::module_object_count.load(), before);
}

class Both : public IWidget, public IGadget {
public:
    using interfaces = ura::InterfaceList<IWidget, IGadget>;
    int Value() override { return 1; }
    int Size() override { return 2; }
};

// Has no interfaces list, so the factory-built object refuses even id 0.
class Unlisted : public IWidget {
public:
    int Value() override { return 0; }
};

TEST(SimpleObjectFactory, ListedIdsAnswerOthersGetNull) {
    const auto before = ura::module_object_count.load();
    {
        auto both = ura::Object<Both, ura::SimpleObjectFactory>::Create();
        ura::objptr_t<IGadget> gadget;
        ASSERT_EQ(both->QueryInterface(IGadget::iid, ura::AsOut(gadget.Ref())), ura::sOk);
        EXPECT_EQ(gadget->Size(), 2);

        auto unlisted = ura::Object<Unlisted, ura::SimpleObjectFactory>::Create();
        // Starts non-null because this factory, unlike the two object kinds above, clears the out
        // pointer when it refuses.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(unlisted->QueryInterface(0, &out), ura::errors::eNoInterface);
        EXPECT_EQ(out, nullptr);
        // Two objects, both and unlisted; gadget is only another reference to the first.
        EXPECT_EQ(ura::module_object_count.load(), before + 2);
    }
    EXPECT_EQ(ura::module_object_count.load(), before);
}

TEST(ObjPtr, AssignmentAddsBeforeReleasing) {
    ura::objptr_t<IWidget> widget = ura::object::make<Widget>(1);
    IWidget* raw = widget.get();
    // Self-assignment through a raw pointer must not free the object in between.
    widget = raw;
    EXPECT_EQ(widget->Value(), 1);
    ura::objptr_t<IWidget> moved(std::move(widget));
    EXPECT_FALSE(widget);
    ura::objptr_t<IWidget> other;
    other.swap(moved);
    // One reference in other plus this call gives 2, so neither the move nor the swap changed the
    // count.
    EXPECT_EQ(other->AddRef(), 2u);
    other->Release();
}

TEST(AllocatorHolder, NullUsesMallocAndCopiesCount) {
    vorn::test::CountingAllocator allocator;
    {
        ura::abi_v1_allocator holder(&allocator);
        ura::abi_v1_allocator copy = holder;
        EXPECT_EQ(allocator.References(), 2);
        void* block = copy.allocate(16);
        EXPECT_EQ(allocator.LiveBlocks(), 1u);
        // The block came from copy. Freeing it through holder works because both refer to the same
        // allocator.
        holder.deallocate(block);
        EXPECT_EQ(copy, holder);

        // Without an allocator the holder falls back to malloc, and it compares unequal to one
        // that has an allocator.
        ura::abi_v1_allocator plain;
        void* heap = plain.allocate(8);
        ASSERT_NE(heap, nullptr);
        plain.deallocate(heap);
        EXPECT_NE(plain, holder);
    }
    EXPECT_EQ(allocator.References(), 0);
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

}  // namespace

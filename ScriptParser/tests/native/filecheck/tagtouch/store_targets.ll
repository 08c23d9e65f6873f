; Which stores get a tag_touch call: through parameters and loaded pointers
; yes; locals, globals and runtime heap blocks (also after address
; arithmetic) no. The call comes before the store, with a cast of the
; address to bytes.
; CHECK: ; tag_touch: instrumented 3 store(s)
; CHECK: declare void @tag_touch(i8* nocapture readnone, i64) #[[ATTRS:[0-9]+]]
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128"
target triple = "x86_64-unknown-linux-gnu"

@counter = global i32 0
@slot = global i32* null

declare void @tag_touch(i8*, i64)
declare i8* @mem_alloc(i32)
declare i8* @other(i32)

; CHECK-LABEL: define void @through_param(i32* %p)
; CHECK-NEXT: [[A:%[0-9]+]] = bitcast i32* %p to i8*
; CHECK-NEXT: call void @tag_touch(i8* [[A]], i64 4)
; CHECK-NEXT: store i32 7, i32* %p
define void @through_param(i32* %p) {
  store i32 7, i32* %p
  ret void
}

; CHECK-LABEL: define void @locals_and_globals()
; CHECK-NOT: call void @tag_touch
; CHECK: store i32 2, i32* @counter
; CHECK-NEXT: %p = load i32*, i32** @slot
; CHECK-NEXT: [[B:%[0-9]+]] = bitcast i32* %p to i8*
; CHECK-NEXT: call void @tag_touch(i8* [[B]], i64 4)
; CHECK-NEXT: store i32 3, i32* %p
define void @locals_and_globals() {
  %local = alloca i32
  store i32 1, i32* %local
  store i32 2, i32* @counter
  %p = load i32*, i32** @slot
  store i32 3, i32* %p
  ret void
}

; CHECK-LABEL: define void @heap_blocks()
; CHECK-NOT: call void @tag_touch
; CHECK: call void @through_param
; CHECK-NEXT: %foreign = call i8* @other(i32 4)
; CHECK-NEXT: call void @tag_touch(i8* %foreign, i64 1)
; CHECK-NEXT: store i8 9, i8* %foreign
define void @heap_blocks() {
  %block = call i8* @mem_alloc(i32 16)
  %field = getelementptr i8, i8* %block, i64 8
  %word = bitcast i8* %field to i32*
  store i32 5, i32* %word
  call void @through_param(i32* %word)
  %foreign = call i8* @other(i32 4)
  store i8 9, i8* %foreign
  ret void
}

; CHECK: attributes #[[ATTRS]] = { inaccessiblememonly nounwind }

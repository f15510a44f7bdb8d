local function main()
  local a = {}
  for i = 0, 1000000 - 1 do a[#a + 1] = i & 255 end
  local s = 0
  for k = 0, 10 - 1 do
    for i = 0, 1000000 - 1 do s = s + a[i + 1] end
  end
  return s
end
print(main())

local function main()
  local a = {}
  for i = 0, 1000 - 1 do a[#a + 1] = i * 7 % 100 end
  local s = 0
  for r = 0, 6000 - 1 do
    for _, x in ipairs(a) do s = s + x end
    for _, x in ipairs(a) do
      if x > 50 then s = s + 1 end
    end
  end
  return s
end
print(main())

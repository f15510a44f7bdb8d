local function main()
  local m = {}
  for i = 0, 1000 - 1 do m["item" .. tostring(i)] = i end
  local s = 0
  for r = 0, 3000 - 1 do
    for k, v in pairs(m) do s = s + (v & 15) end
    for k, v in pairs(m) do
      if v > 900 then s = s + 1 end
    end
  end
  return s
end
print(main())
